// The theme list window: which themes it lists and in what order, how a row
// shows its theme, choosing, deleting, adding and editing themes, failed
// saves, and the preview.
#include "ThemeFixture.h"

#include "ReadOnlyFolder.h"
#include "controls/AnimationImage.h"
#include "controls/BRVGraphicsEX.h"
#include "controls/ColorContrast.h"
#include "controls/Graphics.h"
#include "plugins/theme/BannerListBox.h"
#include "plugins/theme/QvBannerEditFRM.h"
#include "plugins/theme/QvBannerFRM.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <climits>

using namespace themetest;
using qv::TBannerData;
using qv::TfrmBannerEdit;

namespace {

// The row's background a little inside its bottom-left corner, clear of the
// frame and the texts.
QRgb RowBackground(qv::TfrmBanner& form, int row) {
  // The sample point is 126 pixels in from the row's left edge, past the 120-pixel frame drawn at
  // x = 2 (it ends at x = 122), and one pixel above the row's bottom; masking with 0xFFFFFF drops
  // the alpha byte so callers compare plain RGB values.
  const QRect rect = form.lstBanner->visualItemRect(form.lstBanner->item(row));
  const QImage shot = form.lstBanner->viewport()->grab().toImage();
  return shot.pixel(rect.left() + 126, rect.bottom() - 1) & 0xFFFFFF;
}

// Every pixel of the area is checked, with the right and bottom edges included as QRect reports
// them, and the scan stops at the first match; alpha is masked off on both sides so only RGB
// decides.
bool HasColorIn(const QImage& image, const QRect& area, QRgb color) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) return true;
  return false;
}

// Grabbed widget images and the fixture's strips are compared in one pixel format, RGB32, so an
// equality check looks at pixels and not at how each image was stored.
QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The row chosen in the list, -1 when none.
int Chosen(qv::TfrmBanner& form) {
  // QListWidget can keep a current item that is not selected, so a row counts as chosen only when
  // it is current and its item is also selected.
  const int row = form.lstBanner->currentRow();
  return row >= 0 && form.lstBanner->item(row)->isSelected() ? row : -1;
}

// The reference dynamic_cast throws std::bad_cast when the dialog shown is not the theme editor,
// so the test fails instead of working on a wrong object.
TfrmBannerEdit& Editor(QDialog& dialog) { return dynamic_cast<TfrmBannerEdit&>(dialog); }

// The colour of the third text line of a row (where ※編集不可 stands) that
// stands out most from the row's background.
TColor NoteInk(qv::TfrmBanner& form, int row) {
  // The row's rectangle in viewport coordinates, so it lines up with the grabbed viewport image
  // below.
  const QRect rect = form.lstBanner->visualItemRect(form.lstBanner->item(row));
  // One text line's height in the list's font; the third line runs from top + 2 + 2·line to top +
  // 2 + 3·line.
  const int line = form.lstBanner->fontMetrics().height();
  const QImage shot = form.lstBanner->viewport()->grab().toImage();
  const TColor back = ColorFromQColor(QColor(RowBackground(form, row)));
  // Starting from the background itself gives a contrast of 1, so a row with no text in the band
  // returns its own background colour.
  TColor ink = back;
  // The band is clipped at the row's bottom: with a 16-pixel line it runs from top + 34 to top +
  // 50, and only the 80 columns from x = 132 to 211 to the right of the frame are read.
  for (int y = rect.top() + 2 + 2 * line; y < std::min(rect.top() + 2 + 3 * line, rect.bottom()); ++y)
    for (int x = rect.left() + 132; x < rect.left() + 212; ++x) {
      const TColor c = ColorFromQColor(shot.pixelColor(x, y));
      // The strict comparison keeps the first colour found among several with equal contrast.
      if (ContrastRatio(c, back) > ContrastRatio(ink, back)) ink = c;
    }
  return ink;
}

}  // namespace

TEST_F(ThemeWindowTest, ListedThemesComeFirstInKeyOrderThenTheFolderAndBadFilesAreLeftOut) {
  // E.QVT checks that an upper-case extension still counts as a theme file.
  WriteTheme("a.qvt", Theme("a", 2));
  WriteTheme("b.qvt", Theme("b", 3));
  WriteTheme("c.qvt", Theme("c", 1));
  WriteTheme("E.QVT", Theme("e", 2));
  const std::string bmp = BitmapFile(Strip(2));
  const std::string idx = "1,0.5,,bad\r\n";
  // Each of these is broken in one way (cut at 40 bytes, a negative first length, a length of
  // INT32_MAX, no bitmap record, a bitmap cut to 70 bytes) or has the wrong extension, and none of
  // them may become a row.
  for (auto [file, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"cut.qvt", (Record("banner.idx", idx) + Record("banner.bmp", bmp)).substr(0, 40)},
           {"negative.qvt", Le32(-7) + Record("banner.idx", idx)},
           {"huge.qvt", Record("banner.idx", idx) + Le32(10) + "banner.bmp" + Le32(INT32_MAX) + bmp},
           {"nobitmap.qvt", Record("banner.idx", idx)},
           {"damaged.qvt", Record("banner.idx", idx) + Record("banner.bmp", bmp.substr(0, 70))},
           {"notes.txt", Record("banner.idx", idx) + Record("banner.bmp", bmp)}})
    qvtest::WriteFile(ThemePath(file), bytes);
  // The spaces around the value are trimmed, so b.qvt is read as listed first.
  WriteIni("ThemeList", "1", " b.qvt ");
  WriteIni("ThemeList", "2", "a.qvt");
  // A listed file that does not exist is skipped without ending the list, since key 3 is still
  // present; key 4 is missing, so reading stops there.
  WriteIni("ThemeList", "3", "gone.qvt");
  WriteIni("ThemeList", "5", "c.qvt");  // after the gap: not read as listed
  qv::TfrmBanner& form = Open();
  std::vector<std::string> files = RowFiles();
  // Four rows: b and a in key order, then E.QVT and c.qvt from the folder; c.qvt is not listed
  // because of the gap.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], "b.qvt");
  EXPECT_EQ(files[1], "a.qvt");
  // Only the unlisted tail is sorted, since its order is not checked; in byte order "E.QVT" sorts
  // before "c.qvt" because upper-case ASCII letters come before lower-case ones.
  std::sort(files.begin() + 2, files.end());
  EXPECT_EQ(files[2], "E.QVT");
  EXPECT_EQ(files[3], "c.qvt");
  for (int i = 0; i < form.ItemCount(); ++i) {
    // A strip stacks its 120 × 50 frames from top to bottom, so a two- or three-frame strip must
    // be cut down to its top 120 × 50.
    EXPECT_EQ(form.ItemData(i).Bitmap.size(), QSize(120, 50)) << "a row keeps only the first frame";
    // 54 is the 50-pixel frame plus the 2-pixel inset above and below it.
    EXPECT_EQ(form.lstBanner->visualItemRect(form.lstBanner->item(i)).height(), 54);
  }
  EXPECT_EQ(Rgb(form.ItemData(0).Bitmap), Strip(1)) << "b's first frame";
  // Shown again, the window lists the folder as it is then.
  Close();
  // The file is removed while the window is closed, so the second Open must read the folder again
  // and find only three themes.
  std::filesystem::remove(ThemePath("a.qvt"));
  Open();
  EXPECT_EQ(RowFiles().size(), 3u);
}

TEST_F(ThemeWindowTest, RowsShowInUseNotEditableAndSelectedAndThePreviewPlaysTheSelectedTheme) {
  WriteTheme("current.qvt", Theme(Sjis("いつもの"), 2));
  WriteTheme("fixed.qvt", Theme(Sjis("固定"), 3, false, "0.1", Sjis("ふきだしです")));
  WriteTheme("plain.qvt", Theme("plain", 2));
  WriteIni("ThemeList", "1", "current.qvt");
  WriteIni("ThemeList", "2", "fixed.qvt");
  WriteIni("ThemeList", "3", "plain.qvt");
  // The in-use file name differs from the listed one only in letter case.
  WriteIni("Theme", "File", "CURRENT.qvt");  // letter case does not matter
  qv::TfrmBanner& form = Open();
  form.resize(440, 260);
  ASSERT_EQ(RowFiles(), (std::vector<std::string>{"current.qvt", "fixed.qvt", "plain.qvt"}));
  EXPECT_TRUE(form.InUse(0));
  EXPECT_FALSE(form.InUse(1));
  // Nothing has been clicked yet, so row 0 is chosen only because it holds the theme in use.
  EXPECT_EQ(Chosen(form), 0) << "the theme in use comes up chosen";
  EXPECT_TRUE(form.actAdd->isEnabled());
  // fixed.qvt was written not editable, so editing and deleting are off while setting it as the
  // theme stays on.
  ClickRow(1);
  EXPECT_FALSE(form.actEdit->isEnabled()) << "not editable";
  EXPECT_FALSE(form.actDel->isEnabled());
  EXPECT_TRUE(form.actSelectBanner->isEnabled());
  // The preview plays the selected theme's whole strip at its interval.
  TAnimationImage* preview = form.aniPreview;
  // Three frames, and an interval of "0.1" seconds becomes a speed of 100 milliseconds.
  EXPECT_EQ(preview->GetRowCount(), 3);
  EXPECT_EQ(preview->GetSpeed(), 100);
  EXPECT_TRUE(preview->GetMovie());
  // The tooltip shows the theme's balloon text, decoded from CP932 into a QString.
  EXPECT_EQ(preview->toolTip(), QStringLiteral("ふきだしです"));
  EXPECT_EQ(Rgb(preview->grab().toImage()), Strip(1)) << "the first frame shows first";

  const QImage shot = form.grab().toImage();
  // The screenshot is kept as a test artifact; ASSERT stops the test if it cannot be written.
  ASSERT_TRUE(shot.save(QString::fromStdString(qvtest::ArtifactPath("theme-list.png").string())));
  const QPalette& pal = form.lstBanner->palette();
  const TColor base = ColorFromQColor(pal.color(QPalette::Base));
  // Row 0 is in use but no longer selected after the click, so its background is blue blended half
  // and half (128) with the list's base colour.
  EXPECT_EQ(RowBackground(form, 0), ToQColor(BlendColor(clBlue, base, 128)).rgb() & 0xFFFFFF) << "in use";
  EXPECT_EQ(RowBackground(form, 1), pal.color(QPalette::Highlight).rgb() & 0xFFFFFF) << "selected";
  EXPECT_EQ(RowBackground(form, 2), pal.color(QPalette::Base).rgb() & 0xFFFFFF) << "plain";
  const QImage list = form.lstBanner->viewport()->grab().toImage();
  const QRect fixedRow = form.lstBanner->visualItemRect(form.lstBanner->item(1));
  // On the selection red does not read: the note is in a red that does (the next test).
  EXPECT_GE(ContrastRatio(NoteInk(form, 1), ColorFromQColor(pal.color(QPalette::Highlight))), 3.0)
      << "※編集不可 reads on the selection";
  const QRect plainRow = form.lstBanner->visualItemRect(form.lstBanner->item(2));
  // The plain row is editable and carries no note, so no pure red may appear in its text column.
  EXPECT_FALSE(HasColorIn(list, QRect(plainRow.left() + 132, plainRow.top() + 2, 80, plainRow.height() - 4), qRgb(255, 0, 0)));
  // The row draws its first frame 2 pixels in from the row's top-left corner.
  EXPECT_EQ(Rgb(list.copy(fixedRow.left() + 2, fixedRow.top() + 2, 120, 50)), Strip(1)) << "the first frame at (2, 2)";
}

// Opened, the window shows the theme in use chosen and playing in the
// preview, before any click; with none of the rows in use nothing is chosen.
TEST_F(ThemeWindowTest, OnOpeningThePreviewPlaysTheThemeInUse) {
  WriteTheme("first.qvt", Theme("first", 2));
  WriteTheme("fixed.qvt", Theme(Sjis("固定"), 3, false, "0.1", Sjis("ふきだしです")));
  WriteTheme("plain.qvt", Theme("plain", 4, true, "1.0"));
  WriteIni("ThemeList", "1", "first.qvt");
  WriteIni("ThemeList", "2", "fixed.qvt");
  WriteIni("ThemeList", "3", "plain.qvt");
  struct Row {
    const char* inUse;
    int selected;
    int frames;
    int speed;
  };
  // The in-use name matches FIXED.qvt in any letter case and picks row 1; plain.qvt's "1.0"
  // seconds gives 1000 milliseconds; gone.qvt is in no row, so nothing is chosen.
  const Row rows[] = {{"FIXED.qvt", 1, 3, 100}, {"plain.qvt", 2, 4, 1000}, {"gone.qvt", -1, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inUse);
    WriteIni("Theme", "File", row.inUse);
    qv::TfrmBanner& form = Open();
    form.resize(440, 260);
    EXPECT_EQ(Chosen(form), row.selected);
    EXPECT_EQ(form.actSelectBanner->isEnabled(), row.selected >= 0);
    // In these cases only plain.qvt is chosen as an editable theme; fixed.qvt is not editable and
    // first.qvt is never chosen.
    EXPECT_EQ(form.actDel->isEnabled(), row.selected == 2) << "only an editable theme";
    TAnimationImage* preview = form.aniPreview;
    EXPECT_EQ(preview->GetMovie(), row.selected >= 0);
    if (row.selected >= 0) {
      EXPECT_EQ(preview->GetRowCount(), row.frames);
      EXPECT_EQ(preview->GetSpeed(), row.speed);
      EXPECT_EQ(Rgb(preview->grab().toImage()), Strip(1)) << "the first frame shows first";
      const QImage shot = form.grab().toImage();
      ASSERT_TRUE(shot.save(QString::fromStdString(
          qvtest::ArtifactPath("theme-list-opened-" + std::to_string(row.selected) + ".png").string())));
    }
    // Closing between cases makes the next Open build a fresh window that reads the newly written
    // in-use file.
    Close();
  }
}

TEST_F(ThemeWindowTest, TheNotEditableNoteIsRedWhereRedReadsAndAReadableRedElsewhere) {
  // Both themes are not editable, so both rows carry the note and each case can check it.
  WriteTheme("current.qvt", Theme(Sjis("いつもの"), 2, false));
  WriteTheme("fixed.qvt", Theme(Sjis("固定"), 2, false));
  WriteIni("ThemeList", "1", "current.qvt");
  WriteIni("ThemeList", "2", "fixed.qvt");
  WriteIni("Theme", "File", "current.qvt");
  qv::TfrmBanner& form = Open();
  struct Case {
    const char* what;
    int row;       // 0 the current theme, 1 another
    int selected;  // the row clicked
  };
  for (const Case& c : {Case{"a plain row", 1, 0}, Case{"the selection", 1, 1}, Case{"the current theme", 0, 1},
                        Case{"the current theme selected", 0, 0}}) {
    SCOPED_TRACE(c.what);
    ClickRow(c.selected);
    // The background is sampled after the click, so it is the in-use blend, the highlight, or the
    // plain base, depending on the case.
    const TColor back = ColorFromQColor(QColor(RowBackground(form, c.row)));
    const TColor ink = NoteInk(form, c.row);
    EXPECT_GE(ContrastRatio(ink, back), 3.0) << "ink " << std::hex << ink << " on " << back;
    // The ink may be lighter or darker than pure red, but its red channel must still be the
    // strongest of the three.
    EXPECT_TRUE(GetRValue(ink) > GetGValue(ink) && GetRValue(ink) > GetBValue(ink)) << "still red: " << std::hex << ink;
    // Where pure red already reaches 3:1 against the background, nothing but exact red is
    // accepted.
    if (ContrastRatio(clRed, back) >= 3.0) {
      EXPECT_EQ(ink, clRed) << "red where it reads";
    }
  }
  ClickRow(0);
  EXPECT_EQ(NoteInk(form, 1), clRed) << "the plain row keeps the red";
}

TEST_F(ThemeWindowTest, SettingAThemeWritesItAndAsksTheLauncherToReload) {
  WriteTheme("a.qvt", Theme("a", 2));
  WriteTheme("b.qvt", Theme("b", 2, false));
  WriteIni("ThemeList", "1", "a.qvt");
  WriteIni("ThemeList", "2", "b.qvt");
  qv::TfrmBanner& form = Open();
  ClickRow(1);
  // The action works on the clicked row, not on the row in use.
  form.actSelectBanner->trigger();
  EXPECT_EQ(ReadIni("Theme", "File"), "b.qvt");
  // The launcher receives exactly one call with this pair after the theme is written to the
  // settings.
  EXPECT_EQ(HostCalls(), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
  EXPECT_TRUE(form.InUse(1));
  EXPECT_FALSE(form.InUse(0));
}

TEST_F(ThemeWindowTest, DeleteRemovesAnEditableThemeOnlyAndWithoutAQuestion) {
  WriteTheme("a.qvt", Theme("a", 2));
  WriteTheme("fixed.qvt", Theme("fixed", 2, false));
  WriteIni("ThemeList", "1", "a.qvt");
  WriteIni("ThemeList", "2", "fixed.qvt");
  // Edit mode is on, so Enter opens the editor even on a theme that is not editable.
  WriteIni("Theme", "EditMode", "1");
  qv::TfrmBanner& form = Open();
  ClickRow(1);
  // Neither the Delete key nor the action itself removes a theme that is not editable.
  PressKey(Qt::Key_Delete);
  form.actDel->trigger();
  EXPECT_TRUE(std::filesystem::exists(ThemePath("fixed.qvt")));
  EXPECT_EQ(form.ItemCount(), 2);
  // In edit mode Enter still opens the editor on it (cancelled here).
  PressKey(Qt::Key_Return);
  EXPECT_EQ(user_->EditorsCancelled(), 1);
  ClickRow(0);
  PressKey(Qt::Key_Delete);
  // On an editable row the Delete key alone removes the file.
  EXPECT_FALSE(std::filesystem::exists(ThemePath("a.qvt")));
  EXPECT_EQ(RowFiles(), std::vector<std::string>{"fixed.qvt"});
  // No message box was shown, so the theme was deleted without a question.
  EXPECT_TRUE(TakeBoxes().empty());
}

// The theme in use deleted: its place goes to our default theme, else to the
// first theme listed, else to none, and the launcher is told; deleting
// another theme leaves the current one alone.
TEST_F(ThemeWindowTest, DeletingTheThemeInUseGivesItsPlaceToTheDefaultTheme) {
  struct Case {
    std::vector<std::string> listed;  // editable except the default theme
    std::string deleted, current;
  } cases[] = {
      {{"x.qvt", "VeoQuorvel.qvt", "a.qvt"}, "a.qvt", "VeoQuorvel.qvt"},
      {{"x.qvt", "a.qvt"}, "a.qvt", "x.qvt"},
      {{"a.qvt"}, "a.qvt", ""},
      {{"x.qvt", "a.qvt"}, "x.qvt", "a.qvt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleted + " of " + std::to_string(c.listed.size()));
    // Each case starts with an empty theme folder, so files from earlier cases cannot show up as
    // rows.
    std::filesystem::remove_all(ThemePath(""));
    std::filesystem::create_directories(ThemePath(""));
    for (size_t i = 0; i < c.listed.size(); ++i) {
      const std::string& file = c.listed[i];
      // Every theme is editable except VeoQuorvel.qvt, and each is named after its file stem.
      WriteTheme(file, Theme(std::filesystem::path(file).stem().string(), 2, file != "VeoQuorvel.qvt"));
      WriteIni("ThemeList", std::to_string(i + 1), file);
    }
    // Blanking the key after this case's last one overwrites what a longer earlier case wrote
    // there, so that value is not read as listed.
    WriteIni("ThemeList", std::to_string(c.listed.size() + 1), "");
    WriteIni("Theme", "File", "a.qvt");
    qv::TfrmBanner& form = Open();
    // Calls made while the window opened are cleared, so only the deletion's calls are compared.
    HostCalls().clear();
    // Listed files come first in key order, so a file's position in the list is also its row.
    ClickRow(static_cast<int>(std::find(c.listed.begin(), c.listed.end(), c.deleted) - c.listed.begin()));
    form.actDel->trigger();
    EXPECT_FALSE(std::filesystem::exists(ThemePath(c.deleted)));
    EXPECT_EQ(ReadIni("Theme", "File"), c.current);
    EXPECT_EQ(form.CurrentTheme(), c.current);
    using Calls = std::vector<std::pair<int32_t, int32_t>>;
    // The launcher is told only when the theme in use, a.qvt, is deleted, even when no theme is
    // left to take its place.
    const Calls told = c.deleted == "a.qvt" ? Calls{{4, 1}} : Calls{};
    EXPECT_EQ(HostCalls(), told);
    // After the deletion exactly the rows whose file is the new current theme show as in use.
    for (int row = 0; row < form.ItemCount(); ++row) EXPECT_EQ(form.InUse(row), form.ItemFileName(row) == c.current);
    form.close();
  }
}

TEST_F(ThemeWindowTest, ANotEditableThemeOpensNoEditorOutsideEditMode) {
  WriteTheme("fixed.qvt", Theme("fixed", 2, false));
  Open();
  ClickRow(0);
  PressKey(Qt::Key_Return);
  DoubleClickRow(0);
  // Calling EditTheme directly on a theme that is not editable still opens nothing, so no editor
  // is cancelled.
  form_->EditTheme(0);
  EXPECT_EQ(user_->EditorsCancelled(), 0);
}

TEST_F(ThemeWindowTest, AddingAThemeStartsFromItsDefaultsAndListsItSelected) {
  // The pictures sit outside the theme folder and are added as frames in the order they are
  // picked.
  const auto pictures = tmp_.path() / "pictures";
  qvtest::WriteFile(pictures / "one.bmp", BitmapFile(Gradient(120, 50)));
  qvtest::WriteFile(pictures / "two.BMP", BitmapFile(Strip(1)));
  qv::TfrmBanner& form = Open();
  // The handler runs when the editor shows, and fills it in the way a user would.
  user_->OnEditor([&](QDialog& dialog) {
    TfrmBannerEdit& editor = Editor(dialog);
    EXPECT_EQ(editor.edtName->text(), QStringLiteral("新規作成"));
    EXPECT_EQ(editor.edtComment->text(), QString());
    EXPECT_EQ(editor.Interval(), "0.5");
    EXPECT_TRUE(editor.chkUser->isChecked());
    EXPECT_FALSE(editor.chkUser->isVisible()) << "only in edit mode";
    EXPECT_TRUE(editor.NamesInUse.empty());
    // The next file dialog answers with this picture, and the add action turns it into a frame.
    user_->NextFile(pictures / "one.bmp");
    editor.actAdd->trigger();
    user_->NextFile(pictures / "two.BMP");
    editor.actAdd->trigger();
    SetEditorText(dialog, "edtName", QStringLiteral("  海/空  "));
    SetEditorText(dialog, "edtComment", QStringLiteral("こんにちは"));
    ChooseInterval(dialog, "0.1");
    editor.actOK->trigger();
  });
  form.actAdd->trigger();
  // Every queued step was used, so the editor opened only once.
  EXPECT_FALSE(user_->StepsLeft());
  // The file name is trimmed, and its half-width slash becomes a full-width one before the name is
  // encoded in CP932.
  const std::string file = Sjis("海／空.qvt");
  ASSERT_EQ(RowFiles(), std::vector<std::string>{file});
  EXPECT_EQ(form.lstBanner->currentRow(), 0);
  TBannerData saved;
  ASSERT_TRUE(qv::LoadBannerIndex(ThemePath(file), saved));
  // The stored name keeps its half-width slash; only the file name changes it.
  EXPECT_EQ(saved.Name, Sjis("海/空")) << "trimmed";
  EXPECT_EQ(saved.Balloon, Sjis("こんにちは"));
  EXPECT_EQ(saved.Interval, "0.1");
  EXPECT_TRUE(saved.Editable);
  // Two added pictures are stacked into one 120 × 100 strip, the first picked on top.
  ASSERT_EQ(saved.Bitmap.size(), QSize(120, 100));
  EXPECT_EQ(saved.Bitmap.copy(0, 0, 120, 50), Gradient(120, 50));
  EXPECT_EQ(saved.Bitmap.copy(0, 50, 120, 50), Strip(1));
  EXPECT_EQ(form.aniPreview->GetSpeed(), 100) << "the new theme is previewed";
}

TEST_F(ThemeWindowTest, EditingLoadsTheThemeAndRenamingReplacesItsFile) {
  WriteTheme("x.qvt", Theme("x", 3, true, "2", "hint"));
  WriteTheme("other.qvt", Theme("other", 2));
  WriteIni("ThemeList", "1", "x.qvt");
  WriteIni("ThemeList", "2", "other.qvt");
  WriteIni("Theme", "File", "x.qvt");
  qv::TfrmBanner& form = Open();
  ClickRow(0);
  user_->OnEditor([&](QDialog& dialog) {
    TfrmBannerEdit& editor = Editor(dialog);
    EXPECT_EQ(editor.edtName->text(), QStringLiteral("x"));
    EXPECT_EQ(editor.edtComment->text(), QStringLiteral("hint"));
    EXPECT_EQ(editor.Interval(), "2");
    EXPECT_EQ(editor.FrameCount(), 3);
    // The theme being edited is left out of the taken names, so it can keep its own name.
    EXPECT_EQ(editor.NamesInUse, std::vector<std::string>{"other"}) << "its own name is free";
    SetEditorText(dialog, "edtName", "y");
    editor.actOK->trigger();
  });
  form.actEdit->trigger();
  EXPECT_FALSE(std::filesystem::exists(ThemePath("x.qvt")));
  TBannerData saved;
  ASSERT_TRUE(qv::LoadBannerIndex(ThemePath("y.qvt"), saved));
  EXPECT_EQ(saved.Name, "y");
  // Renaming keeps the three frames that were loaded.
  EXPECT_EQ(saved.Bitmap, Strip(3));
  EXPECT_EQ(RowFiles(), (std::vector<std::string>{"y.qvt", "other.qvt"}));
  // The renamed theme stays the launcher's theme under its new name.
  EXPECT_EQ(ReadIni("Theme", "File"), "y.qvt");
  EXPECT_EQ(HostCalls(), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}}));
  EXPECT_TRUE(form.InUse(0));
  // Renaming a theme that is not the current one asks nothing of the launcher.
  HostCalls().clear();
  ClickRow(1);
  user_->OnEditor([&](QDialog& dialog) {
    SetEditorText(dialog, "edtName", "z");
    // The editor's action is looked up by its object name, without casting the dialog.
    EditorAction(dialog, "actOK")->trigger();
  });
  form.actEdit->trigger();
  EXPECT_EQ(RowFiles(), (std::vector<std::string>{"y.qvt", "z.qvt"}));
  EXPECT_TRUE(HostCalls().empty());
  EXPECT_EQ(ReadIni("Theme", "File"), "y.qvt");
}

TEST_F(ThemeWindowTest, ATakenNameIsRefusedAndTheEditorStaysOpen) {
  // On disk the half-width slash is stored as the full-width slash, the way the editor names
  // files.
  WriteTheme(Sjis("a／b.qvt"), Theme("a/b", 2));
  WriteTheme("Sky.qvt", Theme("Sky", 2));
  qv::TfrmBanner& form = Open();
  struct Case {
    const char* what;
    QString name;
  } cases[] = {{"a name of the same file name form", QStringLiteral("a/b")},
               {"the full-width form itself", QStringLiteral("a／b")},
               {"another letter case", QStringLiteral("SKY")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostCalls().clear();
    bool stayed = false;
    user_->OnEditor([&](QDialog& dialog) {
      TfrmBannerEdit& editor = Editor(dialog);
      editor.SplitFrames(Strip(2));
      SetEditorText(dialog, "edtName", c.name);
      editor.actOK->trigger();
    });
    // The second handler runs when the refused editor comes back; it records whether the dialog is
    // still visible and then closes it with result 2.
    user_->OnEditor([&](QDialog& dialog) {
      stayed = dialog.isVisible();
      EXPECT_TRUE(Editor(dialog).edtName->hasFocus());
      dialog.done(2);
    });
    form.actAdd->trigger();
    EXPECT_TRUE(stayed);
    // A refusal sends only this one call to the launcher, and no theme is added.
    EXPECT_EQ(HostCalls(), (std::vector<std::pair<int32_t, int32_t>>{{10, 5001}}));
    EXPECT_EQ(form.ItemCount(), 2);
  }
}

namespace {

// A string of n copies of one kanji, for building names of a known byte length.
QString Kanji(int n) { return QString(n, QChar(0x6F22)); }  // 漢

}  // namespace

TEST_F(ThemeWindowTest, ANameWhoseFileNameFitsIsSavedThoughItsTemporaryNameWouldNot) {
  struct Case {
    const char* what;
    QString name;
  } cases[] = {
      {"251 letters: the longest file name", QString(251, QChar('L'))},
      {"79 kanji: 241 bytes on disk, too long for a temporary suffix", Kanji(79)},
      {"83 kanji: 253 bytes on disk", Kanji(83)},
  };
  qv::TfrmBanner& form = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    user_->OnEditor([&](QDialog& dialog) {
      TfrmBannerEdit& editor = Editor(dialog);
      editor.SplitFrames(Strip(2));
      SetEditorText(dialog, "edtName", c.name);
      editor.actOK->trigger();
    });
    const int before = form.ItemCount();
    form.actAdd->trigger();
    EXPECT_FALSE(user_->StepsLeft());
    EXPECT_TRUE(TakeBoxes().empty());
    // The expected file name comes from the same conversion the window uses, from UTF-8 to CP932
    // and then to a theme file name.
    const std::string file = qv::ThemeFileName(qv::cp932::FromUtf8(c.name.toStdString()));
    TBannerData saved;
    ASSERT_TRUE(qv::LoadBannerIndex(ThemePath(file), saved));
    EXPECT_EQ(saved.Bitmap, Strip(2));
    EXPECT_EQ(form.ItemCount(), before + 1);
  }
  size_t entries = 0;
  // A directory entry's path is never empty, so each entry counts; three themes and nothing else
  // means no temporary file was left behind.
  for (const auto& e : std::filesystem::directory_iterator(ThemeDir())) entries += !e.path().empty();
  EXPECT_EQ(entries, std::size(cases)) << "the themes, no temporary file";
}

TEST_F(ThemeWindowTest, AFailedSaveKeepsTheOldFileAndTheListSaysSoAndGivesTheEditorBack) {
  WriteTheme("x.qvt", Theme("x", 2, true, "1"));
  WriteTheme("y.qvt", Theme("y", 2));
  // The file's exact bytes are kept so the test can show that a failed save left it untouched.
  const std::string before = qvtest::ReadFile(ThemePath("x.qvt"));
  WriteIni("ThemeList", "1", "x.qvt");
  WriteIni("ThemeList", "2", "y.qvt");
  qv::TfrmBanner& form = Open();
  struct Case {
    const char* what;
    QString name;
    bool readOnly;
    const char* box;
  } cases[] = {{"a name too long for the file system", QString(300, QChar('n')), false, "テーマ名が長すぎます。"},
               {"a read-only folder", QStringLiteral("renamed"), true, "テーマを保存できませんでした。"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // It is declared outside the handler so the folder can be made read-only only after the edits,
    // just before OK, and made writable again after the action returns.
    std::unique_ptr<qvtest::ReadOnlyFolder> readOnly;
    ClickRow(0);
    int shown = 0;
    user_->OnEditor([&](QDialog& dialog) {
      ++shown;
      TfrmBannerEdit& editor = Editor(dialog);
      SetEditorText(dialog, "edtName", c.name);
      editor.SplitFrames(Strip(4));
      if (c.readOnly) readOnly = std::make_unique<qvtest::ReadOnlyFolder>(ThemeDir());
      editor.actOK->trigger();
    });
    // After a failed save the editor shows again with what the user made: four frames and the new
    // name.
    user_->OnEditor([&](QDialog& dialog) {
      ++shown;
      // Back with what the user made.
      EXPECT_EQ(Editor(dialog).FrameCount(), 4);
      EXPECT_EQ(Editor(dialog).edtName->text(), c.name);
      dialog.done(2);
    });
    form.actEdit->trigger();
    // The folder is made writable again before the checks and before the next case.
    readOnly.reset();
    EXPECT_EQ(shown, 2);
    // The old file is byte for byte what it was, so the failed save did not touch it.
    EXPECT_EQ(qvtest::ReadFile(ThemePath("x.qvt")), before);
    EXPECT_EQ(RowFiles(), (std::vector<std::string>{"x.qvt", "y.qvt"}));
    EXPECT_EQ(RowNames(), (std::vector<std::string>{"x", "y"}));
    const auto boxes = TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 checks that the box text starts with the expected message; more text
    // may follow it.
    EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << boxes[0];
  }
  // A file that cannot be deleted stays listed, and says so.
  ClickRow(1);
  {
    // The scope keeps the folder read-only only while the deletion runs.
    qvtest::ReadOnlyFolder readOnly(ThemeDir());
    form.actDel->trigger();
  }
  EXPECT_TRUE(std::filesystem::exists(ThemePath("y.qvt")));
  EXPECT_EQ(form.ItemCount(), 2);
  EXPECT_EQ(TakeBoxes().size(), 1u);
}

TEST_F(ThemeWindowTest, ANameWhoseFileNameFitsIsSavedAndOneThatDoesNotIsToldTooLong) {
  struct Case {
    const char* what;
    QString name;
    bool fits;
  } cases[] = {
      {"251 letters: the longest file name, no room for a temporary suffix", QString(251, QChar('L')), true},
      {"83 kanji: 253 bytes on disk", Kanji(83), true},
      {"84 kanji: 172 bytes of CP932 but 256 on disk", Kanji(84), false},
  };
  qv::TfrmBanner& form = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool stayed = false;
    user_->OnEditor([&](QDialog& dialog) {
      TfrmBannerEdit& editor = Editor(dialog);
      editor.SplitFrames(Strip(2));
      SetEditorText(dialog, "edtName", c.name);
      editor.actOK->trigger();
    });
    // Only the too-long name brings the editor back, so only that case queues a second handler.
    if (!c.fits)
      user_->OnEditor([&](QDialog& dialog) {
        stayed = dialog.isVisible();
        EXPECT_TRUE(Editor(dialog).edtName->hasFocus());
        dialog.done(2);
      });
    const int before = form.ItemCount();
    form.actAdd->trigger();
    EXPECT_FALSE(user_->StepsLeft());
    const std::string file = qv::ThemeFileName(qv::cp932::FromUtf8(c.name.toStdString()));
    TBannerData saved;
    if (c.fits) {
      EXPECT_TRUE(TakeBoxes().empty());
      ASSERT_TRUE(qv::LoadBannerIndex(ThemePath(file), saved));
      EXPECT_EQ(saved.Bitmap, Strip(2));
      EXPECT_EQ(form.ItemCount(), before + 1);
    } else {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"テーマ名が長すぎます。"});
      // A refused name adds no row.
      EXPECT_EQ(form.ItemCount(), before);
    }
  }
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(ThemeDir())) entries += !e.path().empty();
  // Only the two names that fit were saved, and no temporary file is left.
  EXPECT_EQ(entries, 2u) << "the two themes, no temporary file";
}

TEST_F(ThemeWindowTest, ThemeFilesUnderUtf8NamesAreListedLoadedAndChosenByTheirCp932Names) {
  WriteTheme(Sjis("春.qvt"), Theme(Sjis("春"), 2));
  // Put there by hand: under its UTF-8 name, and one CP932 has no form for.
  ASSERT_TRUE(qv::SaveBannerIndex(ThemeDir() / "夏.qvt", Theme("", 3)));
  // The UTF-8 bytes spell a name with an accented letter that CP932 cannot encode.
  ASSERT_TRUE(qv::SaveBannerIndex(ThemeDir() / "caf\xC3\xA9.qvt", Theme("cafe", 2)));
  // Left by an earlier version under its CP932 name, and named in the list.
  ASSERT_TRUE(qv::SaveBannerIndex(ThemeDir() / Sjis("冬.qvt"), Theme(Sjis("冬"), 2)));
  WriteIni("ThemeList", "1", Sjis("冬.qvt"));
  qv::TfrmBanner& form = Open();
  std::vector<std::string> files = RowFiles();
  ASSERT_EQ(files.size(), 4u);
  // The listed file comes first even though it is stored under a CP932 name.
  EXPECT_EQ(files[0], Sjis("冬.qvt"));
  std::sort(files.begin() + 1, files.end());
  EXPECT_EQ(std::vector<std::string>(files.begin() + 1, files.end()),
            (std::vector<std::string>{Sjis("夏.qvt"), Sjis("春.qvt"), qv::StoredName("caf\xC3\xA9.qvt")}));
  // Opening the window renamed the CP932 file to its UTF-8 name.
  EXPECT_TRUE(std::filesystem::exists(ThemeDir() / "冬.qvt")) << "renamed to its UTF-8 name";
  EXPECT_FALSE(std::filesystem::exists(ThemeDir() / Sjis("冬.qvt")));
  auto rowOf = [&](const std::string& file) {
    files = RowFiles();
    return int(std::find(files.begin(), files.end(), file) - files.begin());
  };
  const int summer = rowOf(Sjis("夏.qvt"));
  // Theme("", 3) stores an empty name, so the row shows the file's stem instead.
  EXPECT_EQ(RowNames()[size_t(summer)], Sjis("夏")) << "a theme without a name takes its file's";
  ClickRow(summer);
  EXPECT_EQ(form.aniPreview->GetRowCount(), 3);
  form.actSelectBanner->trigger();
  EXPECT_EQ(ReadIni("Theme", "File"), Sjis("夏.qvt"));
  TAnimationImage launcherBanner;
  // The launcher's loader reads the theme named in the settings and finds its three frames.
  ASSERT_TRUE(qv::LoadThemeAnimation(launcherBanner));
  EXPECT_EQ(launcherBanner.GetRowCount(), 3);
  ClickRow(rowOf(qv::StoredName("caf\xC3\xA9.qvt")));
  form.actDel->trigger();
  // Deleting the row removes the file stored under its UTF-8 name.
  EXPECT_FALSE(std::filesystem::exists(ThemeDir() / "caf\xC3\xA9.qvt"));
}

TEST_F(ThemeWindowTest, ThePreviewKeepsTheTimerWithinItsRange) {
  struct Case {
    const char* interval;
    int speed;
  } cases[] = {{"0", 500}, {"", 500}, {"nan", 500}, {"-1", 500}, {"1e12", INT32_MAX}, {"0.03", 30}};
  int key = 1;
  for (const Case& c : cases) {
    const std::string file = "t" + std::to_string(key) + ".qvt";
    WriteTheme(file, Theme(file, 2, true, c.interval));
    // Each theme is listed in case order, so row i holds case i.
    WriteIni("ThemeList", std::to_string(key++), file);
  }
  qv::TfrmBanner& form = Open();
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(cases[i].interval);
    ClickRow(i);
    EXPECT_EQ(form.aniPreview->GetSpeed(), cases[i].speed);
    // The timer runs for every case, including the fallback and the clamped speed.
    EXPECT_TRUE(form.aniPreview->Timer().isActive());
  }
  // A key other than a modifier alone refreshes the preview; so do arrows.
  PressKey(Qt::Key_Up);
  // Up from the last row (0.03 seconds) moves to the "1e12" row, so the preview changes to
  // INT32_MAX.
  EXPECT_EQ(form.aniPreview->GetSpeed(), INT32_MAX);
}
