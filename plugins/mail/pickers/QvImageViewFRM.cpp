/*
 * Runs the modal picture viewer: the constructor lays out a mail editor in preview mode inside a
 * scroll area, with the buttons, and the first show calls BuildPages, which makes the pages
 * through BuildViewerPages and shows page 0. The editor draws each page's markup and asks for
 * every picture by name through OnBmpData; AnswerPicture answers from the cache at the chosen zoom
 * and records the widest picture so SizeEditor can make the editor large enough to scroll. tmrMain
 * steps an animation page by page and tmrMM drives a media mix from a clock once Play is pressed;
 * with manual ticks the caller steps both. The functions at the end open the viewer to browse or
 * to pick one page.
 */
#include "plugins/mail/pickers/QvImageViewFRM.h"

#include "plugins/mail/editor/KMailEdit.h"
#include "core/data/MailAttachments.h"
#include "core/data/MailForm.h"
#include "plugins/mail/compose/MailWindowParts.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

// Hands the panel's margin-free row back through row, which each caller fills before making the
// next panel.
QWidget* ButtonPanel(const char* name, QWidget* parent, QHBoxLayout*& row) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QString::fromLatin1(name));
  row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 0, 0, 0);
  return panel;
}

QToolButton* ActionButton(QAction* action, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setDefaultAction(action);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

// Sixteen characters of the handset's screen, the width a presentation's
// text is kept to.
const QString kScreenLine = QStringLiteral("0000000000000000");

}  // namespace

TfrmImageView::TfrmImageView(QWidget* owner) : TPlacedDialog(owner, "ImageView") {
  setObjectName(QStringLiteral("frmImageView"));
  setWindowTitle(Q("VeoQuorvel - 画像"));
  resize(360, 400);
  // The timer is shared into the lambda so it lives as long as the clock function, however often
  // that is copied; SetClock can replace it.
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  clock_ = [clock] { return clock->elapsed(); };

  actNext = NewAction(this, "actNext", "次へ");
  actPrev = NewAction(this, "actPrev", "前へ");
  actPlay = NewAction(this, "actPlay", "再生");
  actOK = NewAction(this, "actOK", "OK");
  tmrMain = new QTimer(this);
  tmrMain->setObjectName(QStringLiteral("tmrMain"));
  // Both timers start at 1 ms so their first tick comes at once; TickMain then sets each page's
  // own wait.
  tmrMain->setInterval(1);
  tmrMM = new QTimer(this);
  tmrMM->setObjectName(QStringLiteral("tmrMM"));
  tmrMM->setInterval(1);

  auto* outer = new QVBoxLayout(this);
  scbView = new QScrollArea(this);
  scbView->setObjectName(QStringLiteral("scbView"));
  scbView->setFrameShape(QFrame::NoFrame);
  scbView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scbView->setFocusPolicy(Qt::NoFocus);
  KMailEdit1 = NewMailEditor(scbView);
  KMailEdit1->SetPreview(true);
  // Every picture the editor draws is asked for here by name; the answer follows the zoom and the
  // cache.
  KMailEdit1->OnBmpData = [this](TKMailEdit*, const std::string& name, QImage& bmp, std::string& headers) {
    AnswerPicture(name, bmp, headers);
  };
  scbView->setWidget(KMailEdit1);
  // Both filters feed eventFilter: the editor's size sets the margins and refits pictures, the
  // viewport's size resizes the editor.
  KMailEdit1->installEventFilter(this);
  scbView->viewport()->installEventFilter(this);
  outer->addWidget(scbView, 1);

  auto* bar = new QHBoxLayout;
  lblCount = new QLabel(this);
  lblCount->setObjectName(QStringLiteral("lblCount"));
  bar->addWidget(lblCount);
  QHBoxLayout* row = nullptr;
  pnlDIV = ButtonPanel("pnlDIV", this, row);
  row->addWidget(ActionButton(actPrev, pnlDIV));
  row->addWidget(ActionButton(actNext, pnlDIV));
  bar->addWidget(pnlDIV);
  pnlMM = ButtonPanel("pnlMM", this, row);
  row->addWidget(ActionButton(actPlay, pnlMM));
  bar->addWidget(pnlMM);
  bar->addStretch();
  outer->addLayout(bar);

  pnlZoom = ButtonPanel("pnlZoom", this, row);
  radNormal = new QRadioButton(Q("通常"), pnlZoom);
  radNormal->setObjectName(QStringLiteral("radNormal"));
  radQuarter = new QRadioButton(Q("1/4縮小"), pnlZoom);
  radQuarter->setObjectName(QStringLiteral("radQuarter"));
  radCustom = new QRadioButton(Q("ウィンドウサイズに合わせる"), pnlZoom);
  radCustom->setObjectName(QStringLiteral("radCustom"));
  radNormal->setChecked(true);
  auto* zoomGroup = new QButtonGroup(pnlZoom);
  for (QRadioButton* r : {radNormal, radQuarter, radCustom}) {
    zoomGroup->addButton(r);
    row->addWidget(r);
  }
  row->addStretch();
  outer->addWidget(pnlZoom);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  pnlDialog = ButtonPanel("pnlDialog", this, row);
  auto* ok = new QPushButton(QStringLiteral("OK"), pnlDialog);
  ok->setObjectName(QStringLiteral("btnOK"));
  auto* cancel = new QPushButton(Q("キャンセル"), pnlDialog);
  cancel->setObjectName(QStringLiteral("btnCancel"));
  row->addWidget(ok);
  row->addWidget(cancel);
  buttons->addWidget(pnlDialog);
  pnlView = ButtonPanel("pnlView", this, row);
  auto* close = new QPushButton(Q("閉じる"), pnlView);
  close->setObjectName(QStringLiteral("btnClose"));
  row->addWidget(close);
  buttons->addWidget(pnlView);
  outer->addLayout(buttons);

  // Next and previous wrap: after the last page comes the first, before the first the last.
  connect(actNext, &QAction::triggered, this, [this] {
    if (!view_.pages.empty()) ShowPage((shown_ + 1) % static_cast<int>(view_.pages.size()));
  });
  connect(actPrev, &QAction::triggered, this, [this] {
    const int n = static_cast<int>(view_.pages.size());
    if (n > 0) ShowPage((shown_ + n - 1) % n);
  });
  connect(actPlay, &QAction::triggered, this, &TfrmImageView::Play);
  connect(actOK, &QAction::triggered, this, &QDialog::accept);
  connect(ok, &QPushButton::clicked, actOK, &QAction::trigger);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(tmrMain, &QTimer::timeout, this, &TfrmImageView::TickMain);
  connect(tmrMM, &QTimer::timeout, this, &TfrmImageView::TickMM);
  // buttonToggled also fires for the button switched off; only the one switched on acts. Scaled
  // pictures are dropped and the page shown again so the editor asks for each picture at the new
  // zoom.
  connect(zoomGroup, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
    if (!on) return;
    scaled_.clear();
    // A fitted picture takes the view's size; the others scroll.
    scbView->setWidgetResizable(Zoom() == ViewerZoom::Fit);
    ShowPage(shown_);
  });
  pnlDIV->hide();
  pnlMM->hide();
  // The panels stay hidden until BuildPages knows the content; outside pick mode the Close panel
  // shows.
  SetPickMode(false);
  UpdateActions();
}

// The editor is a child, deleted only after this object's members are gone; clearing the callback
// keeps a late picture request from reaching them.
TfrmImageView::~TfrmImageView() { KMailEdit1->OnBmpData = nullptr; }

void TfrmImageView::SetPickMode(bool pick) {
  pickMode_ = pick;
  pnlDialog->setVisible(pick);
  pnlView->setVisible(!pick);
}

// Turning manual ticks off again starts no timer; only BuildPages, TickMain or Play start one.
void TfrmImageView::SetManualTicks(bool manual) {
  manualTicks_ = manual;
  if (manual) {
    tmrMain->stop();
    tmrMM->stop();
  }
}

ViewerZoom TfrmImageView::Zoom() const {
  if (radQuarter->isChecked()) return ViewerZoom::Quarter;
  if (radCustom->isChecked()) return ViewerZoom::Fit;
  return ViewerZoom::Normal;
}

// Can run again at any time: playing and the animation stop and both picture caches are emptied
// before the pages are rebuilt. The panels follow the content: page buttons for six panes, Play
// for a media mix, zoom for any other content. EditorResized comes before ShowPage so a media
// mix's first page is laid out with its centred margins.
void TfrmImageView::BuildPages() {
  built_ = true;
  StopPlaying();
  tmrMain->stop();
  cache_.Clear();
  scaled_.clear();
  view_ = list_ ? BuildViewerPages(*list_, index_, pickMode_, cache_) : ViewerPages{};
  const ViewerContent c = view_.content;
  pnlDIV->setVisible(c == ViewerContent::Div6);
  pnlMM->setVisible(c == ViewerContent::MediaMix);
  pnlZoom->setVisible(c != ViewerContent::Div6 && c != ViewerContent::Animation && c != ViewerContent::MediaMix);
  EditorResized();
  ShowPage(0);
  // TickMain shows page next_, so its first tick shows page 0 again and starts that page's wait.
  next_ = 0;
  // An animation runs until the window closes.
  if (!view_.times.empty() && c != ViewerContent::MediaMix) {
    tmrMain->setInterval(1);
    if (!manualTicks_) tmrMain->start();
  }
  UpdateActions();
}

// An index out of range shows page 0. widest_ is cleared first so that the width SizeEditor reads
// comes from pictures answered for this page.
void TfrmImageView::ShowPage(int index) {
  const int count = static_cast<int>(view_.pages.size());
  if (count == 0) {
    shown_ = 0;
    KMailEdit1->SetMarkupText({});
    lblCount->setText(QStringLiteral("(0/0)"));
    return;
  }
  shown_ = index >= 0 && index < count ? index : 0;
  widest_ = 0;
  KMailEdit1->SetMarkupText(view_.pages[static_cast<size_t>(shown_)]);
  lblCount->setText(QStringLiteral("(%1/%2)").arg(shown_ + 1).arg(count));
  SizeEditor();
}

// Skipped when fitted, as the scroll area then sizes the editor, and while already sizing, since a
// resize here can bring the viewport's resize back through eventFilter.
void TfrmImageView::SizeEditor() {
  if (sizing_ || scbView->widgetResizable()) return;
  sizing_ = true;
  // Scroll bars that come or go change the view; a few rounds settle it.
  for (int round = 0; round < 3; ++round) {
    const QSize view = scbView->viewport()->size();
    const TMargin& margin = KMailEdit1->Margin();
    // The width first: the lines are laid out to it, and their heights follow.
    const int width = std::max(view.width(), widest_ + margin.Left() + margin.Right());
    if (KMailEdit1->width() != width) KMailEdit1->resize(width, KMailEdit1->height());
    // Summed in 64 bits and clamped so many tall lines cannot overflow an int; the editor is never
    // shorter than the view.
    int64_t lines = margin.Top() + margin.Bottom();
    for (const kmail::Line& line : KMailEdit1->Document().Lines()) lines += line.height;
    const int height = int(std::clamp<int64_t>(lines, view.height(), QWIDGETSIZE_MAX));
    if (KMailEdit1->height() != height) KMailEdit1->resize(width, height);
    if (scbView->viewport()->size() == view) break;
  }
  sizing_ = false;
}

// shown_ is clamped so that a stale index still reads a page.
int TfrmImageView::GetPageNumber() const {
  if (view_.pages.empty()) return 0;
  return PageNumberOfMarkup(view_.pages[static_cast<size_t>(std::clamp(shown_, 0, int(view_.pages.size()) - 1))]);
}

// Each tick shows one page and rearms the timer for that page's own time. Example: times 100, 100,
// 2000 show pages 0 and 1 for 100 ms each and page 2 for 2000 ms, then page 0 again.
void TfrmImageView::TickMain() {
  tmrMain->stop();
  const int count = static_cast<int>(view_.pages.size());
  if (count == 0) return;
  if (next_ < 0 || next_ >= count) next_ = 0;
  ShowPage(next_);
  // A page with no entry in times waits 1 ms.
  const int time = static_cast<size_t>(next_) < view_.times.size() ? view_.times[static_cast<size_t>(next_)] : 1;
  // A page of no time still lets the window breathe.
  tmrMain->setInterval(std::max(1, time));
  next_ = (next_ + 1) % count;
  if (!manualTicks_) tmrMain->start();
}

// Page 0 shows now whatever its time, and previous_ 0 keeps a first time of 0 from being taken
// again by MediaMixTick; with no times nothing plays.
void TfrmImageView::Play() {
  if (playing_) return;
  tmrMM->stop();
  ShowPage(0);
  // Nothing to play: no page has a time to wait for.
  if (view_.times.empty()) return;
  start_ = clock_();
  previous_ = 0;
  playing_ = true;
  if (!manualTicks_) tmrMM->start();
  UpdateActions();
}

// Each tick hands MediaMixTick the clock since Play and the clock at the last tick; it answers
// which page, if any, to show and whether to stop.
void TfrmImageView::TickMM() {
  if (!playing_) {
    tmrMM->stop();
    return;
  }
  const int64_t elapsed = clock_() - start_;
  const MixTick tick = MediaMixTick(view_.times, shown_, previous_, elapsed);
  previous_ = elapsed;
  if (tick.show >= 0) ShowPage(tick.show);
  if (tick.stop) StopPlaying();
}

// The timer stops on every call; the actions change only when a play actually ends.
void TfrmImageView::StopPlaying() {
  tmrMM->stop();
  if (!playing_) return;
  playing_ = false;
  UpdateActions();
}

// Play stays enabled whenever nothing plays, even with nothing to play; its panel is hidden for
// other content.
void TfrmImageView::UpdateActions() {
  const bool several = view_.pages.size() > 1;
  actNext->setEnabled(several);
  actPrev->setEnabled(several);
  actPlay->setEnabled(!playing_);
}

// Headers always come back, empty when the name has no picture, in which case bmp stays as the
// editor gave it. At its own size the cache's whole bitmap is used; otherwise one scaled copy per
// name is kept and made again only when the wanted size changes.
void TfrmImageView::AnswerPicture(const std::string& name, QImage& bmp, std::string& headers) {
  if (!list_) return;
  const ViewerPictureCache::Source& source = cache_.GetSource(*list_, name);
  headers = source.headers;
  if (source.picture.IsNull()) return;
  const QSize size = ZoomedSize(source.picture.Size(), Zoom(), KMailEdit1->size());
  if (size == source.picture.Size()) {
    bmp = cache_.Get(*list_, name).bitmap;
    widest_ = std::max(widest_, bmp.width());
    return;
  }
  // Nothing to draw in an editor of no size.
  if (size.isEmpty()) return;
  Scaled& scaled = scaled_[name];
  if (scaled.size != size || scaled.bitmap.isNull()) {
    scaled.size = size;
    // A photo is decoded at the scale the size needs, then stretched the
    // rest of the way without smoothing and made 24 bits.
    const QImage picture = source.picture.Scaled(size, Qt::FastTransformation);
    if (picture.isNull())
      DrawBrokenImage(scaled.bitmap);
    else
      scaled.bitmap = picture.convertToFormat(QImage::Format_RGB888);
  }
  bmp = scaled.bitmap;
  widest_ = std::max(widest_, bmp.width());
}

void TfrmImageView::EditorResized() {
  if (view_.content == ViewerContent::MediaMix) {
    const int side = std::max(0, (KMailEdit1->width() - KMailEdit1->TextWidth(kScreenLine)) / 2);
    if (KMailEdit1->Margin().Left() != side) KMailEdit1->Margin().SetLeft(side);
    if (KMailEdit1->Margin().Right() != side) KMailEdit1->Margin().SetRight(side);
  }
  // A picture fitted to the window follows its size.
  if (built_ && Zoom() == ViewerZoom::Fit && pnlZoom->isVisibleTo(this) && !view_.pages.empty())
    ShowPage(shown_);
}

bool TfrmImageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == KMailEdit1) {
    switch (event->type()) {
      case QEvent::Resize: EditorResized(); break;
      // The view scrolls, not the editor's lines.
      case QEvent::Wheel:
        QCoreApplication::sendEvent(scbView->viewport(), event);
        return true;
      case QEvent::KeyPress:
        if (ScrollKey(static_cast<QKeyEvent*>(event))) return true;
        break;
      default: break;
    }
  } else if (watched == scbView->viewport() && event->type() == QEvent::Resize) {
    SizeEditor();
  }
  return TPlacedDialog::eventFilter(watched, event);
}

// Any modifier but the keypad's leaves the key alone, so modified keys reach the dialog as usual.
bool TfrmImageView::ScrollKey(const QKeyEvent* key) {
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  QScrollBar* across = scbView->horizontalScrollBar();
  QScrollBar* down = scbView->verticalScrollBar();
  switch (key->key()) {
    case Qt::Key_PageDown: down->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    case Qt::Key_PageUp: down->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_Down: down->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    case Qt::Key_Up: down->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    case Qt::Key_Right: across->triggerAction(QAbstractSlider::SliderSingleStepAdd); return true;
    case Qt::Key_Left: across->triggerAction(QAbstractSlider::SliderSingleStepSub); return true;
    // A picture's ends are its corners.
    case Qt::Key_Home:
      across->triggerAction(QAbstractSlider::SliderToMinimum);
      down->triggerAction(QAbstractSlider::SliderToMinimum);
      return true;
    case Qt::Key_End:
      across->triggerAction(QAbstractSlider::SliderToMaximum);
      down->triggerAction(QAbstractSlider::SliderToMaximum);
      return true;
    default: return false;
  }
}

void TfrmImageView::keyPressEvent(QKeyEvent* event) {
  // Keys the buttons leave scroll the picture.
  if (ScrollKey(event)) return;
  TPlacedDialog::keyPressEvent(event);
}

void TfrmImageView::showEvent(QShowEvent* event) {
  TPlacedDialog::showEvent(event);
  // Pages are built once, on the first show, after the caller has set the list, index and pick
  // mode.
  if (built_) return;
  BuildPages();
  // The buttons take the keys; no caret stands over the picture.
  (pickMode_ ? pnlDialog : pnlView)->findChild<QPushButton*>()->setFocus();
}

// Both timers stop before the dialog closes, so no tick reaches the window after exec returns.
void TfrmImageView::done(int result) {
  tmrMain->stop();
  StopPlaying();
  TPlacedDialog::done(result);
}

bool IsViewableAttachment(std::string_view name) {
  const int kind = MediaFileKind(name);
  return kind == kMediaBitmap || kind == kMediaJpeg || kind == kMediaMixCtrl || kind == kMediaFlm;
}

// Exactly one row must be selected, within the list and of a kind the viewer opens.
int ViewableRow(const AttachmentList& list, const std::vector<int>& selected) {
  if (selected.size() != 1 || selected[0] < 0 || static_cast<size_t>(selected[0]) >= list.Count()) return -1;
  return IsViewableAttachment(list[static_cast<size_t>(selected[0])].name) ? selected[0] : -1;
}

// The window lives on the stack for the modal run, so the list need only outlive this call.
void ShowAttachmentViewer(QWidget* owner, const AttachmentList& list, int index) {
  TfrmImageView view(owner);
  view.SetAttachList(&list);
  view.SetAttachIndex(index);
  view.exec();
}

// Example: accepted on a page tagged ;4 gives 3 + 1 = 4; a page with no number gives 1; cancelling
// gives 0.
int PickPicturePage(QWidget* owner, const AttachmentList& list, int index) {
  TfrmImageView view(owner);
  view.SetAttachList(&list);
  view.SetAttachIndex(index);
  view.SetPickMode(true);
  if (view.exec() != QDialog::Accepted) return 0;
  return view.GetPageNumber() + 1;
}

}  // namespace qv
