// The compose window's picture actions: 画像作成, 編集 on a picture or media-mix
// attachment, メディアミックス, and files dropped on the window; from the
// first click to the mail read back out of "送信予約".
#include "plugins/mail/compose/QvMailSendFRM.h"

#include "plugins/mail/picedit/EXPFileDrop.h"
#include "plugins/mail/picedit/GridPictBtn.h"
#include "plugins/mail/editor/KMailEdit.h"
#include "plugins/mail/compose/MailAttachView.h"
#include "core/data/MailForm.h"
#include "plugins/mail/compose/MailPictures.h"
#include "plugins/mail/bitmapedit/QvBitmapEditFRM.h"
#include "plugins/mail/picedit/QvMediaMixEditFRM.h"
#include "plugins/mail/picedit/QvPicEditFRM.h"
#include "plugins/mail/pickers/QvImageViewFRM.h"
#include "plugins/mail/bitmapedit/SelectButton.h"
#include "controls/Graphics.h"
#include "core/data/StoredMail.h"
#include "image/QkDIB.h"

#include "BitmapEditTestSupport.h"
#include "MailComposeTestSupport.h"
#include "MailTestSupport.h"
#include "PanelTestSupport.h"
#include "PicEditTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QUrl>

using namespace qv;
using bitmaptest::OnModal;
using qvtest::Sjis;

namespace {

// Mails queued by actSendReserve are read back from this fixed folder with mailtest::LiveMails.
const std::string& Queue() { return FixedFolderName(FixedFolder::Queued); }

// answer and infos, used unqualified in the tests, come from composetest::DialogRecorder. TearDown
// runs before the members below are destroyed, so leftover compose windows are deleted while mail,
// host and list still exist.
class ComposePictureTest : public ::testing::Test, protected composetest::DialogRecorder {
 protected:
  void TearDown() override { composetest::DeleteMailWindows(); }

  // The window is created on the heap and has no owner here: the send-reserve action or TearDown's
  // DeleteMailWindows removes it. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's
  // ASSERT macros only compile in functions returning void.
  TfrmMailSend* Window() {
    auto* w = new TfrmMailSend;
    w->SetRetryPolicy(mailtest::Quick());
    w->show();
    QApplication::setActiveWindow(w);
    EXPECT_TRUE(QTest::qWaitForWindowActive(w));
    return w;
  }
  // Near the left edge, where a check box's box is.
  static void Click(QAbstractButton* button) {
    // x is fixed at 6 and y is half the height, so a 20-pixel-high button is clicked at (6, 10);
    // push buttons passed here are hit inside as well.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  // The grid cell that shows page (0-5).
  static void ClickPage(TfrmPicEdit& form, int page) {
    // CellRect gets page / 3 and page % 3, so page 4 gives (1, 1) and page 2 gives (0, 2).
    QTest::mouseClick(form.grdPicture, Qt::LeftButton, {}, form.grdPicture->CellRect(page / 3, page % 3).center());
  }

  mailtest::MailDir mail;
  composetest::HostRecorder host;
  composetest::ListWindow list;
};

// Each OnModal handler is set up before the trigger that opens its dialog, and the trigger call
// returns only after the scripted dialog has closed.
TEST_F(ComposePictureTest, ADrawnSixPagePictureAndAMediaMixAreQueuedAndReadBackTheSame) {
  answer = Answer::Yes;  // to the six-page question
  QPointer<TfrmMailSend> w = Window();
  // A fresh window must offer both picture actions before anything is attached.
  ASSERT_TRUE(w->actPicEdit->isEnabled());
  ASSERT_TRUE(w->actMediaMix->isEnabled());
  w->edtTo->setFocus();
  // The recipient and body are typed so the mail can be queued at the end of the test.
  QTest::keyClicks(w->edtTo, QStringLiteral("taro@example.jp"));
  w->KMailEdit1->setFocus();
  QTest::keyClicks(w->KMailEdit1, QStringLiteral("pages"));

  QImage opened;
  OnModal<TfrmPicEdit>([&](TfrmPicEdit& form) {
    // Kept so the starting picture can be checked after the dialog closes: a blank 96 by 72
    // picture.
    opened = form.Picture();
    // chkDiv6 asks the six-page question that answer set to Yes.
    Click(form.chkDiv6);
    Click(form.chkCBMP);
    // Page 1 and page 3 get a slide and page 4 is voided; the stored headers are later read as
    // pane 1 a slide of count 3 and pane 4 void.
    ClickPage(form, 1);
    Click(form.btnSlide);
    ClickPage(form, 3);
    Click(form.btnSlide);
    ClickPage(form, 4);
    Click(form.btnVoid);
    // Page 1 filled black in the bitmap editor.
    ClickPage(form, 0);
    // This nested handler answers the bitmap editor that btnEdit opens on the selected page 0.
    OnModal<TfrmBitmapEdit>([](TfrmBitmapEdit& editor) {
      editor.ChooseTool(editor.sbPaint, 0);
      bitmaptest::Click(editor.UserDrawPanel, {5, 5});
      QTest::mouseClick(editor.btnOK, Qt::LeftButton);
    });
    Click(form.btnEdit);
    Click(form.btnOK);
  });
  w->actPicEdit->trigger();
  EXPECT_EQ(opened.size(), QSize(96, 72));
  // 96 * 72 = 6912 pixels, so every pixel of the opened picture is white.
  EXPECT_EQ(bitmaptest::CountColor(opened, clWhite), 96 * 72);
  ASSERT_EQ(w->Attachments().Count(), 1u);
  const MailAttachment picture = w->Attachments()[0];
  // The headers the page editor must write for the six pages set above; they are compared again
  // after queuing and reading back.
  const std::string pageLines = "X-KmailDX-Info: DIV6\r\nX-KmailDX-CBMP: PAGE=6;PLAIN(96,43);SLIDE(96,43)=3;VOID;PLAIN(96,43)";
  EXPECT_EQ(picture.name, "notitle.bmp");
  EXPECT_EQ(picture.headers, pageLines);
  EXPECT_EQ(picture.icon, kIconDiv6);
  EXPECT_TRUE(w->Modified());
  QImage drawn;
  ASSERT_TRUE(LoadAttachmentBitmap(picture.bytes, drawn));
  // The six-page picture is 192 by 130; the black area is one 96 by 43 page (4128 pixels) and the
  // right 96 by 130 column (12480 pixels) stays white.
  EXPECT_EQ(drawn.size(), QSize(192, 130));
  EXPECT_EQ(bitmaptest::CountColor(drawn.copy(0, 0, 96, 43), clBlack), 96 * 43);
  EXPECT_EQ(bitmaptest::CountColor(drawn.copy(96, 0, 96, 130), clWhite), 96 * 130);

  // cmbTime index 5 gives the event time 002.5 in the script below, and cmbImageCount index 1
  // gives Image=1; Return in edtText adds the event.
  OnModal<TfrmMediaMixEdit>([](TfrmMediaMixEdit& form) {
    form.cmbTime->setCurrentIndex(5);
    form.cmbImage->setCurrentIndex(1);
    form.edtText->setFocus();
    QTest::keyClicks(form.edtText, QStringLiteral("look, pages"));
    QTest::keyClick(form.edtText, Qt::Key_Return);
    form.cmbImageCount->setCurrentIndex(1);
    Click(form.btnOK);
  });
  w->actMediaMix->trigger();
  ASSERT_EQ(w->Attachments().Count(), 2u);
  // The 000.0,0, line is in the script although only the 002.5 event was added in the dialog.
  const std::string script = "Type=Promotion; Image=1; Sound=0\r\n000.0,0,\r\n002.5,1,look, pages\r\n";
  // Before the picture, so that picture 1 is the one drawn.
  EXPECT_EQ(w->Attachments()[0].name, "mmctrl.dat");
  EXPECT_EQ(w->Attachments()[0].bytes, script);
  EXPECT_EQ(w->Attachments()[0].icon, kIconMediaMix);
  EXPECT_EQ(w->Attachments()[1].name, "notitle.bmp");

  // Send-reserve closes the window with a deferred delete; flushing DeferredDelete events lets the
  // QPointer turn null.
  w->actSendReserve->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(w.isNull());
  const auto queued = mailtest::LiveMails(Queue());
  ASSERT_EQ(queued.size(), 1u);
  // The page headers appear in the raw queued mail, each line ended by CRLF.
  EXPECT_NE(queued[0].second.find("X-KmailDX-CBMP: PAGE=6;PLAIN(96,43);SLIDE(96,43)=3;VOID;PLAIN(96,43)\r\n"),
            std::string::npos);

  StoredMailFields fields;
  AttachmentList back;
  ParseStoredMail(queued[0].second, fields, &back, nullptr);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back[1].name, "notitle.bmp");
  // Order and bytes survive the queue: the control stays at index 0 and the picture bytes are
  // unchanged.
  EXPECT_EQ(back[1].bytes, picture.bytes);
  EXPECT_EQ(back[1].headers, pageLines);
  EXPECT_EQ(back[0].bytes, script);
  // Besides the raw bytes, the parsed events must match too.
  EXPECT_EQ(ParseMediaMixText(back[0].bytes).events, ParseMediaMixText(script).events);

  // The pages the stored picture describes are the ones drawn: the page
  // editor opened on it shows the same kinds, sizes and pixels.
  const TDXPictureInfo info = ParseDXHeaders(192, 130, back[1].headers);
  EXPECT_TRUE(info.IsDiv6);
  EXPECT_EQ(info.Panes[1].Kind, kPaneSlide);
  EXPECT_EQ(info.Panes[1].SlideCount, 3);
  EXPECT_EQ(info.Panes[4].Kind, kPaneVoid);
  // A fresh page editor is fed the stored bitmap and headers; it must write back the same header
  // lines.
  TfrmPicEdit again;
  QImage stored;
  ASSERT_TRUE(LoadAttachmentBitmap(back[1].bytes, stored));
  again.SetPicture(stored);
  again.SetPartHeaders(back[1].headers);
  EXPECT_EQ(again.GetPartHeaders(), pageLines);
  // Pages are compared after conversion to RGB32, so a change of pixel format alone does not fail;
  // failures are labelled with the 1-based page.
  for (int page = 0; page < kPageCount; ++page)
    EXPECT_EQ(again.Picture().copy(PageArea(page)).convertToFormat(QImage::Format_RGB32),
              drawn.copy(PageArea(page)).convertToFormat(QImage::Format_RGB32))
        << page + 1;
}

TEST_F(ComposePictureTest, EditingAnAttachmentReplacesItsBytesLinesAndIcon) {
  TfrmMailSend* w = Window();
  // The media-mix control is named in upper case here; it is still recognised and keeps that name
  // after editing.
  w->Attachments().Insert(composetest::Attachment("photo.bmp", composetest::BitmapBytes(192, 130)));
  w->Attachments().Insert(composetest::Attachment("note.txt", "text"));
  w->Attachments().Insert(composetest::Attachment("MMCTRL.DAT", "Type=Karaoke; Image=0; Sound=1\r\n001.0,0,la\r\n"));
  // Inserting into Attachments() directly does not refresh the list; AttachmentsChanged does.
  w->AttachmentsChanged();
  // The body shows photo.bmp inline, which is what blackInEditor measures.
  w->KMailEdit1->SetMarkupText("<IMG=\"photo.bmp\">");
  // Cleared so later Modified checks see only the edits below.
  w->SetModified(false);

  // Only one picture or media-mix attachment can be edited.
  w->lsvAttach->SelectRow(1);
  // Row 1 is the text file, which has no editor.
  EXPECT_FALSE(w->actAttachEdit->isEnabled());
  // Adding row 0 makes two rows selected, which also disables the action.
  w->lsvAttach->item(0)->setSelected(true);
  EXPECT_FALSE(w->actAttachEdit->isEnabled());
  w->lsvAttach->SelectRow(0);
  ASSERT_TRUE(w->actAttachEdit->isEnabled());

  // Cancel changes nothing.
  OnModal<TfrmPicEdit>([](TfrmPicEdit& form) { Click(form.btnCancel); });
  w->actAttachEdit->trigger();
  EXPECT_FALSE(w->Modified());
  EXPECT_EQ(w->Attachments()[0].bytes, composetest::BitmapBytes(192, 130));

  // Counts black pixels in a grab of the body editor, where photo.bmp is drawn.
  auto blackInEditor = [w] {
    return bitmaptest::CountColor(w->KMailEdit1->grab().toImage().convertToFormat(QImage::Format_RGB32), clBlack);
  };
  const int blackBefore = blackInEditor();
  OnModal<TfrmPicEdit>([](TfrmPicEdit& form) {
    // A plain bitmap opens outside page mode.
    EXPECT_FALSE(form.PageMode());
    Click(form.chkAnimation);
    form.cmbPageCount->setCurrentText(QStringLiteral("3"));
    OnModal<TfrmBitmapEdit>([](TfrmBitmapEdit& editor) {
      // The bitmap editor's picture is replaced by an all-black 192 by 130 one.
      editor.UserDrawPanel->SetBitmap(picedittest::Filled(192, 130, qRgb(0, 0, 0)));
      QTest::mouseClick(editor.btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(form.btnEdit, Qt::LeftButton);
    Click(form.btnOK);
  });
  w->actAttachEdit->trigger();
  // The editor shows the picture as it is now.
  EXPECT_GT(blackInEditor(), blackBefore + 192 * 130 / 2);
  const MailAttachment& edited = w->Attachments()[0];
  // Animation with cmbPageCount 3 gives Page=3; the Wait and Loop values come from the editor's
  // defaults.
  EXPECT_EQ(edited.headers, "X-KmailDX-Animation: Page=3;Wait=0.5;Loop=0.5");
  EXPECT_EQ(edited.icon, kIconAnimation);
  EXPECT_NE(edited.bytes, composetest::BitmapBytes(192, 130));
  QImage picture;
  ASSERT_TRUE(LoadAttachmentBitmap(edited.bytes, picture));
  // The edited picture is stored as an 8-bit indexed bitmap.
  EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
  EXPECT_TRUE(w->Modified());
  // The list caption keeps the original name.
  EXPECT_EQ(w->lsvAttach->item(0)->text(), QStringLiteral("photo.bmp"));

  // Opened again, the editor starts from those lines.
  bool animation = false;
  OnModal<TfrmPicEdit>([&](TfrmPicEdit& form) {
    animation = form.AnimationMode() && form.cmbPageCount->currentText() == QStringLiteral("3");
    Click(form.btnCancel);
  });
  w->actAttachEdit->trigger();
  EXPECT_TRUE(animation);

  // The media-mix attachment opens the media-mix editor on its text, and
  // stays the one attachment of its kind.
  w->SetModified(false);
  w->lsvAttach->SelectRow(2);
  std::string loaded;
  OnModal<TfrmMediaMixEdit>([&](TfrmMediaMixEdit& form) {
    loaded = form.GetControlText();
    // Only Type changes from Karaoke to Promotion; the rest of the text must come back untouched.
    form.radPromotion->setChecked(true);
    Click(form.btnOK);
  });
  w->actAttachEdit->trigger();
  EXPECT_EQ(loaded, "Type=Karaoke; Image=0; Sound=1\r\n001.0,0,la\r\n");
  // No second control is added: the count stays 3 and the name keeps its upper case.
  ASSERT_EQ(w->Attachments().Count(), 3u);
  EXPECT_EQ(w->Attachments()[2].name, "MMCTRL.DAT");
  EXPECT_EQ(w->Attachments()[2].bytes, "Type=Promotion; Image=0; Sound=1\r\n001.0,0,la\r\n");
  EXPECT_TRUE(w->Modified());
}

TEST_F(ComposePictureTest, ANewMediaMixIsMadeOnceAndCancelLeavesTheMail) {
  TfrmMailSend* w = Window();
  // Cancel on a new media mix adds nothing and leaves the mail unmodified.
  OnModal<TfrmMediaMixEdit>([](TfrmMediaMixEdit& form) { Click(form.btnCancel); });
  w->actMediaMix->trigger();
  EXPECT_TRUE(w->Attachments().Empty());
  EXPECT_FALSE(w->Modified());
  // OK twice: the second run edits the existing control instead of adding another.
  for (int i = 0; i < 2; ++i) {
    OnModal<TfrmMediaMixEdit>([](TfrmMediaMixEdit& form) { Click(form.btnOK); });
    w->actMediaMix->trigger();
  }
  ASSERT_EQ(w->Attachments().Count(), 1u);
  // The text a new media mix gets when OK is pressed with nothing entered.
  EXPECT_EQ(w->Attachments()[0].bytes, "Type=Promotion; Image=0; Sound=0\r\n000.0,0,\r\n");
  EXPECT_TRUE(w->Modified());
}

// A one-colour picture as the bytes of a bitmap file.
std::string SolidBitmap(QRgb colour) {
  // A 96 by 72 picture of one colour, written through TQkDIB to a binary stream.
  TQkDIB dib;
  dib.Assign(picedittest::Filled(96, 72, colour));
  std::ostringstream out(std::ios::binary);
  dib.SaveToStream(out);
  return out.str();
}

// Whatever stands between the pictures and wherever the control was, the
// mix made here plays picture 1 and 2 as the first and second picture
// attached: the mail read back plays them by the handset's rule.
TEST_F(ComposePictureTest, AMediaMixMadeHerePlaysWithThePicturesOfTheMail) {
  const std::string red = SolidBitmap(qRgb(230, 30, 30));
  const std::string blue = SolidBitmap(qRgb(30, 60, 230));
  // A saved control asking for two pictures, used when a row already has mmctrl.dat.
  const std::string draftControl = "Type=Promotion; Image=2; Sound=0\r\n000.0,0,\r\n";
  struct Row {
    std::vector<std::string> attached;
    std::vector<std::string> after;
  };
  // Each row gives the order attached and the order expected after OK. Attachments before the
  // first picture keep their place, then come the control and the pictures together, then the rest
  // in their old order; an existing control is reused.
  const Row rows[] = {
      {{"note.txt", "red.bmp", "blue.bmp"}, {"note.txt", "mmctrl.dat", "red.bmp", "blue.bmp"}},
      {{"red.bmp", "song.mid", "blue.bmp"}, {"mmctrl.dat", "red.bmp", "blue.bmp", "song.mid"}},
      {{"song.mid", "red.bmp", "note.txt", "tune.dxm", "blue.bmp", "end.txt"},
       {"song.mid", "mmctrl.dat", "red.bmp", "blue.bmp", "note.txt", "tune.dxm", "end.txt"}},
      // A control saved earlier with a sound between its pictures.
      {{"mmctrl.dat", "red.bmp", "song.mid", "blue.bmp"}, {"mmctrl.dat", "red.bmp", "blue.bmp", "song.mid"}},
  };
  for (const Row& row : rows) {
    // Labels any failure with the row's attachment list.
    SCOPED_TRACE(::testing::PrintToString(row.attached));
    // Each row uses a new window, since send-reserve closes the previous one.
    TfrmMailSend* w = Window();
    w->edtTo->setFocus();
    QTest::keyClicks(w->edtTo, QStringLiteral("taro@example.jp"));
    // Names other than the two pictures and the control get the bytes "MThd".
    for (const std::string& name : row.attached)
      w->Attachments().Insert(composetest::Attachment(
          name, name == "red.bmp" ? red : name == "blue.bmp" ? blue : name == "mmctrl.dat" ? draftControl : "MThd"));
    w->AttachmentsChanged();
    OnModal<TfrmMediaMixEdit>([](TfrmMediaMixEdit& form) {
      // Sets the step, the picture and the text, then presses Return to add the event.
      auto add = [&form](int step, int picture, const char* text) {
        form.cmbTime->setCurrentIndex(step);
        form.cmbImage->setCurrentIndex(picture);
        form.edtText->setText(QString::fromLatin1(text));
        QTest::keyClick(form.edtText, Qt::Key_Return);
      };
      add(0, 1, "red");
      // Step 2 plays at 1000 ms, as Times checks below.
      add(2, 2, "blue");
      // cmbImageCount index 2 makes the control ask for two pictures.
      form.cmbImageCount->setCurrentIndex(2);
      Click(form.btnOK);
    });
    w->actMediaMix->trigger();
    EXPECT_EQ(w->Attachments().Captions(), row.after);
    EXPECT_EQ(w->lsvAttach->count(), int(row.after.size()));

    // Queued and read back, the control plays with its pictures.
    w->actSendReserve->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Every row queues another mail; the check reads the last one listed.
    const auto queued = mailtest::LiveMails(Queue());
    ASSERT_FALSE(queued.empty());
    StoredMailFields fields;
    AttachmentList back;
    ParseStoredMail(queued.back().second, fields, &back, nullptr);
    EXPECT_EQ(back.Captions(), row.after);
    const int control = back.Find("mmctrl.dat");
    ASSERT_GE(control, 0);
    // With manual ticks and this clock, playback moves only when TickMM is called, at the time
    // held in now.
    int64_t now = 0;
    TfrmImageView view;
    view.SetManualTicks(true);
    view.SetClock([&now] { return now; });
    view.SetAttachList(&back);
    view.SetAttachIndex(control);
    view.resize(360, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Each page is the picture's IMG markup followed by the event text.
    EXPECT_EQ(view.Pages(), (std::vector<std::string>{"<IMG=\"red.bmp\">\r\nred", "<IMG=\"blue.bmp\">\r\nblue"}));
    auto count = [&view](QRgb colour) {
      return bitmaptest::CountColor(view.KMailEdit1->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                    ColorFromQColor(QColor(colour)));
    };
    EXPECT_EQ(view.Times(), (std::vector<int>{0, 1000}));
    view.actPlay->trigger();
    EXPECT_TRUE(view.Playing());
    // 96 * 72 = 6912 red pixels: the first picture fills the view.
    EXPECT_EQ(count(qRgb(230, 30, 30)), 96 * 72);
    // 1200 ms is past the second event at 1000 ms, so one tick moves to page index 1.
    now = 1200;
    view.TickMM();
    ASSERT_EQ(view.PageIndex(), 1);
    EXPECT_EQ(count(qRgb(30, 60, 230)), 96 * 72);
    EXPECT_EQ(count(qRgb(230, 30, 30)), 0);
    // The played view is saved as a test artifact.
    ASSERT_TRUE(
        view.grab().toImage().save(QString::fromStdString(qvtest::ArtifactPath("mediamix-played.png").string())));
  }
}

TEST_F(ComposePictureTest, FilesDroppedOnTheWindowAreAttachedByTheirFullPaths) {
  TfrmMailSend* w = Window();
  // The drop handler is a child of the compose window and targets that window.
  auto* drop = w->findChild<TEXPFileDrop*>();
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(drop->Target(), w);
  // A folder deeper than 254 characters.
  std::filesystem::path deep = mail.tmp().path();
  while (deep.string().size() < 300) deep /= std::string(40, 'f');
  std::filesystem::create_directories(deep);
  const std::filesystem::path far = deep / "far.txt";
  qvtest::WriteFile(far, "far");
  qvtest::WriteFile(mail.tmp() / "near.txt", "near");
  QMimeData data;
  // far.txt comes first, so it becomes attachment 0.
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(far.string())),
                QUrl::fromLocalFile(QString::fromStdString((mail.tmp() / "near.txt").string()))});
  // The drag must be accepted on enter for the drop that follows to be sent.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &dropped);
  ASSERT_EQ(w->Attachments().Count(), 2u);
  // The attachment is named by the file name alone, yet its bytes are read through the full deep
  // path.
  EXPECT_EQ(w->Attachments()[0].name, "far.txt");
  EXPECT_EQ(w->Attachments()[0].bytes, "far");
  EXPECT_EQ(w->Attachments()[1].bytes, "near");
  // No information box was shown.
  EXPECT_TRUE(infos.empty());
  EXPECT_TRUE(w->Modified());
}

}  // namespace
