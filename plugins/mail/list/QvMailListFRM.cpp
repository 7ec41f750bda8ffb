/*
 * Runs the mail window: a folder tree on the left and, on the right, a list view showing a
 * MailListModel through a ListViewSortModel proxy. Making a node current loads that folder's index
 * into the model, and later notices either append the rows added since or reload. Each mail
 * operation opens the folder files afresh behind a FolderWait, finds the selected mails again by
 * id in the index it just read, and saves; only then does it update the model or reload the list.
 * Tree changes the window makes itself run under ownTreeChange_, so the tree's own signals load
 * nothing midway. The global frmMailList lets the free functions at the end reach the window.
 */
#include "plugins/mail/list/QvMailListFRM.h"

#include "controls/ImageList.h"
#include "core/ui/BusyCursor.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FormPosition.h"
#include "core/data/HandsetExchange.h"
#include "core/data/LegacyNames.h"
#include "core/data/MailFolderFiles.h"
#include "core/data/MailStore.h"
#include "core/ui/QtText.h"
#include "core/data/Settings.h"
#include "core/data/SettingsKeys.h"
#include "core/data/TextFunctions.h"
#include "platform/Cp932.h"
#include "platform/FileUtil.h"
#include "platform/Paths.h"
#include "core/ui/Dialogs.h"
#include "plugins/mail/history/MailHistory.h"
#include "plugins/mail/MailHost.h"
#include "plugins/mail/list/MailIcons.h"
#include "plugins/mail/MailWindows.h"
#include "plugins/mail/list/MailOpen.h"
#include "plugins/mail/compose/QvMailSendFRM.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <utility>

namespace qv {

// The window that the free functions below act on, or null. The destructor clears it only while it
// still points at that window.
TfrmMailList* frmMailList = nullptr;

namespace {

// Per node, the image index, which also tells user folders (kUserFolderImage) apart from fixed
// ones.
constexpr int kImageRole = Qt::UserRole;
constexpr int kNameRole = Qt::UserRole + 1;  // the folder name's own bytes
// Key under which the window position and the list's columns are saved and restored.
constexpr const char* kIdent = "MailList";

// One opener shared by every window, empty until SetMailOpener is called. While it is empty, open,
// reply and forward stay disabled.
TfrmMailList::MailOpener& Opener() {
  static TfrmMailList::MailOpener opener;
  return opener;
}


const std::string& Trash() { return FixedFolderName(FixedFolder::Trash); }

// Case-insensitive for ASCII letters only, so no trail byte is ever folded.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  // Equal byte lengths come first. The walk then follows a's character lengths, comparing two-byte
  // characters byte for byte and folding only single bytes, so "Abc" and "aBC" match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size();) {
    size_t n = cp932::CharLength(a, i);
    if (n == 2) {
      if (a[i] != b[i] || i + 1 >= b.size() || a[i + 1] != b[i + 1]) return false;
    } else {
      auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    i += n;
  }
  return true;
}

// A folder's name as the window shows it: one whose file name has no CP932
// form shows its file name.
QString FolderCaption(std::string_view name) {
  return IsRawName(name) ? QString::fromStdString(NativeName(name)) : ToQString(name);
}

// The folder's file in the mail folder, named by the folder name with ext appended.
std::filesystem::path FolderFile(std::string_view folder, const char* ext) {
  return PathIn(GetMailFolder(), std::string(folder) + ext);
}

bool Exists(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code form turns an unreadable path into false instead of an exception.
  return std::filesystem::exists(p, ec);
}

bool BothFolderFilesExist(std::string_view folder) {
  // The mail operations below give up silently unless both folder files are present.
  return Exists(FolderFile(folder, ".qvm")) && Exists(FolderFile(folder, ".qvs"));
}

// A folder file that is there but no file (a folder of that name, say) can
// never be opened: the folder is damaged, not busy.
bool FolderFilesUnusable(std::string_view folder) {
  for (const char* ext : {".qvm", ".qvs"}) {
    std::error_code ec;
    // An error leaves a status for which exists is false, so only a path that is present and is no
    // regular file counts.
    const auto status = std::filesystem::status(FolderFile(folder, ext), ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return true;
  }
  return false;
}

// Matches deleted rows too and returns the first hit, or -1. FindLiveRowById below skips rows that
// are not live.
int FindRowById(const TCSVData& index, std::string_view id) {
  for (int r = 0; r < index.RowCount(); ++r)
    if (IndexCell(index, r, kColId) == id) return r;
  return -1;
}

int FindLiveRowById(const TCSVData& index, std::string_view id) {
  for (int r = 0; r < index.RowCount(); ++r)
    if (IsLiveRow(index, r) && IndexCell(index, r, kColId) == id) return r;
  return -1;
}

// A text file's lines, split at CR LF, CR or LF, as a string list loads them.
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
  // Example: "a\r\nb\rc\n" gives a, b and c. A final line break adds no empty line, but "a\n\n"
  // gives a and an empty line. A file that cannot be opened yields no lines.
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Default pic-text list. LoadPicText replaces it as a whole when the data file exists.
const char* const kBuiltInPicText[] = {
    "HEART", "CLOCK", "TELEPHONE", "CUP", "STAR", "VSEL", "HSEL", "DENPA", "FINE", "RAIN", "CLOUD", "TEAR",
    "SMILE", "KISS", "MELODY", "CAR", "TRAIN", "PLANE", "BIKE", "HOME", "BUIL", "PEACE", "DINNER", "GLASS",
    "CRY", "TULIP", "BASEBALL", "BALL", "PUNCH", "THUNDER", "ANGRY", "BEER", "NOTE", "PEN", "DOKURO", "MAIL",
    "NOSMOKING", "BELL", "FLOWER", "SPA", "MOON", "FLAG", "MASK", "RECORD", "MEAT", "DOG", "CAT", "MONKEY",
    "ELEPHANT", "TAKO", "NOODLE", "MIC", "PIKI", "PIYOPIYO", "SLEEP", "COFFEE", "TABACCO", "AUAU", "ONIGIRI",
    "BAG", "UNCHI", "TIE", "SHIRT", "SUIKA", "ICE", "BIKINI", "HASAMI", "CHUSHA", "MARINE", "FROG", "BYEBYE",
    "BHEART", "DIA", "CLUBS", "SPADE", "CLIP", "SNOWMAN", "CAKE", "APPLE", "PRESENT", "MONEY", "EXIT", "DOOR",
    "OYAJI", "PHS", "HOSHI", "TICKET", "LOVELOVE", "HIRAMEKI", "PETA", "NIKONIKO", "TENNIS", "MOVIE", "SKI", "!!"};

// The folder tree: mails dragged from the list drop on a node.
class FolderTree : public QTreeWidget {
 public:
  using Accept = std::function<bool(QTreeWidgetItem*, const QMimeData*)>;
  using Drop = std::function<void(QTreeWidgetItem*)>;
  // The tree checks only the payload's type itself. Whether a node takes a drag, and what a drop
  // does, come from the window's callbacks.
  FolderTree(QWidget* parent, Accept accept, Drop drop)
      : QTreeWidget(parent), accept_(std::move(accept)), drop_(std::move(drop)) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
  }

 protected:
  // Any mail-list drag is let in so that dragMoveEvent gets called; the node under the cursor is
  // judged there.
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (DragSourceModel(e->mimeData()))
      e->acceptProposedAction();
    else
      e->ignore();
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (accept_(itemAt(e->position().toPoint()), e->mimeData())) {
      e->setDropAction(Qt::MoveAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  // The node under the drop point is judged again, since the last move event may have been over
  // another position.
  void dropEvent(QDropEvent* e) override {
    QTreeWidgetItem* node = itemAt(e->position().toPoint());
    if (!accept_(node, e->mimeData())) {
      e->ignore();
      return;
    }
    // The list's own selection moves; nothing of the tree does.
    e->setDropAction(Qt::IgnoreAction);
    e->accept();
    drop_(node);
  }

 private:
  Accept accept_;
  Drop drop_;
};

}  // namespace

// Replaces the shared opener and, when a window exists, refreshes its actions so open and reply
// follow the new opener at once.
void TfrmMailList::SetMailOpener(MailOpener opener) {
  Opener() = std::move(opener);
  if (frmMailList) frmMailList->UpdateActions();
}

// Order matters: the image lists exist before CreateComponents hands imlMailIcon to the model, and
// the actions exist before the components and menus connect to them. FormCreate fills in icons and
// folders last.
TfrmMailList::TfrmMailList(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMailList");
  setWindowTitle(ToQString(Sjis("VeoQuorvel - メール")));
  resize(780, 500);
  ImageList1 = new TImageList(16, 16, this);
  imlMailIcon = new TImageList(16, 16, this);
  imlPicText = new TImageList(12, 12, this);
  CreateActions();
  CreateComponents();
  CreateMenus();
  FormCreate();
}

// With the auto-clear setting on, destroying the window also deletes the trash files.
TfrmMailList::~TfrmMailList() {
  if (frmMailList == this) frmMailList = nullptr;
  if (IniReadBool(keys::AutoDustClear.section, keys::AutoDustClear.name, false)) DeleteTrashFiles();
}

// Each spec names the member that receives the new action, its object name and its UTF-8 caption;
// the window owns every action.
void TfrmMailList::CreateActions() {
  struct Spec {
    QAction** action;
    const char* name;
    const char* caption;
  };
  const Spec specs[] = {
      {&actEMail, "actEMail", "Eメール"},
      {&actDMail, "actDMail", "直送メール"},
      {&actSendRcv, "actSendRcv", "送受信"},
      {&actRcvAll, "actRcvAll", "一括受信"},
      {&actRcvSelect, "actRcvSelect", "選択受信"},
      {&actDirectMailReSend, "actDirectMailReSend", "未送直送メール送信"},
      {&actMailOpen, "actMailOpen", "開封"},
      {&actRes, "actRes", "返信"},
      {&actResAll, "actResAll", "全員に返信"},
      {&actTransfer, "actTransfer", "転送"},
      {&actMailDelete, "actMailDelete", "削除"},
      {&actMailGuard, "actMailGuard", "メール保護"},
      {&actMailNonGuard, "actMailNonGuard", "メール保護解除"},
      {&actMailSelectAll, "actMailSelectAll", "全て選択"},
      {&actDustBoxClear, "actDustBoxClear", "ゴミ箱を空にする"},
      {&actNewFolder, "actNewFolder", "新規"},
      {&actDelFolder, "actDelFolder", "削除"},
      {&actInportFromPHS, "actInportFromPHS", "受信"},
      {&actExportToPHS, "actExportToPHS", "送信"},
      {&actClose, "actClose", "閉じる"},
  };
  for (const Spec& s : specs) {
    *s.action = new QAction(QString::fromUtf8(s.caption), this);
    (*s.action)->setObjectName(QString::fromLatin1(s.name));
  }
  connect(actSendRcv, &QAction::triggered, this, [this] { RequestSession(QV_MAIL_SEND_AND_RECEIVE); });
  connect(actRcvAll, &QAction::triggered, this, [this] { RequestSession(QV_MAIL_RECEIVE_ALL); });
  connect(actRcvSelect, &QAction::triggered, this, [this] { RequestSession(QV_MAIL_SELECTIVE_RECEIVE); });
  connect(actDirectMailReSend, &QAction::triggered, this, [this] { RequestSession(QV_MAIL_DIRECT_ONLY); });
  connect(actMailOpen, &QAction::triggered, this, [this] { OpenMails(kOpen); });
  connect(actRes, &QAction::triggered, this, [this] { OpenMails(kReply); });
  connect(actResAll, &QAction::triggered, this, [this] { OpenMails(kReplyAll); });
  connect(actTransfer, &QAction::triggered, this, [this] { OpenMails(kForward); });
  connect(actMailDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
  connect(actMailGuard, &QAction::triggered, this, [this] { SetGuard(true); });
  connect(actMailNonGuard, &QAction::triggered, this, [this] { SetGuard(false); });
  // Select all acts only while the list holds the focus.
  connect(actMailSelectAll, &QAction::triggered, this, [this] {
    if (focusWidget() == lsvMail) lsvMail->selectAll();
  });
  connect(actDustBoxClear, &QAction::triggered, this, [this] { ClearTrash(); });
  connect(actNewFolder, &QAction::triggered, this, [this] { NewFolder(); });
  connect(actDelFolder, &QAction::triggered, this, [this] { DeleteFolder(); });
  connect(actClose, &QAction::triggered, this, [this] { close(); });
  connect(actInportFromPHS, &QAction::triggered, this, [this] { ImportHistory(); });
  connect(actExportToPHS, &QAction::triggered, this, [this] { ExportHistory(); });
  // Compose windows are created and shown without reference to the selection or the shown folder.
  connect(actEMail, &QAction::triggered, this, [] { NewComposeWindow(true)->show(); });
  connect(actDMail, &QAction::triggered, this, [] { NewComposeWindow(false)->show(); });
}

void TfrmMailList::CreateComponents() {
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName("splFolder");
  setCentralWidget(splitter);

  // The tree asks the window whether a drag may drop on a node and hands each drop back to it.
  trvFolder = new FolderTree(
      splitter, [this](QTreeWidgetItem* node, const QMimeData* data) { return FolderDragAccepted(node, data); },
      [this](QTreeWidgetItem* node) { FolderDropped(node); });
  trvFolder->setObjectName("trvFolder");
  trvFolder->setHeaderHidden(true);
  trvFolder->setRootIsDecorated(false);
  trvFolder->setColumnCount(1);
  // Lets a selected user folder be renamed in place; AddFolderNode makes only those nodes
  // editable.
  trvFolder->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  trvFolder->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(trvFolder, &QTreeWidget::currentItemChanged, this, [this] { FolderChanged(); });
  connect(trvFolder, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node) { FolderItemChanged(node); });
  // A right click first makes the node under the cursor current, so the menu's actions refresh
  // against it and apply to it.
  connect(trvFolder, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (QTreeWidgetItem* node = trvFolder->itemAt(pos)) trvFolder->setCurrentItem(node);
    UpdateActions();
    popFolder->popup(trvFolder->viewport()->mapToGlobal(pos));
  });
  trvFolder->installEventFilter(this);

  auto* right = new QWidget(splitter);
  auto* layout = new QVBoxLayout(right);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* caption = new QWidget(right);
  auto* captionLayout = new QHBoxLayout(caption);
  captionLayout->setContentsMargins(6, 3, 6, 3);
  pnlListName = new QLabel(caption);
  pnlListName->setObjectName("pnlListName");
  QFont bold = pnlListName->font();
  bold.setBold(true);
  pnlListName->setFont(bold);
  pnlMailCount = new QLabel(caption);
  pnlMailCount->setObjectName("pnlMailCount");
  pnlMailCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  captionLayout->addWidget(pnlListName, 1);
  captionLayout->addWidget(pnlMailCount);
  caption->setAutoFillBackground(true);
  caption->setBackgroundRole(QPalette::Mid);
  layout->addWidget(caption);

  model_ = new MailListModel(this);
  model_->SetImages(imlMailIcon);
  lsvMail = new QTreeView(right);
  lsvMail->setObjectName("lsvMail");
  // The view sees the proxy, so a view row must go through sort_->mapToSource before it indexes
  // the model, as SelectedRows does.
  sort_ = new ListViewSortModel(lsvMail, this);
  sort_->setSourceModel(model_);
  lsvMail->setModel(sort_);
  lsvMail->setRootIsDecorated(false);
  lsvMail->setItemsExpandable(false);
  lsvMail->setUniformRowHeights(true);
  lsvMail->setAllColumnsShowFocus(true);
  lsvMail->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lsvMail->setSelectionBehavior(QAbstractItemView::SelectRows);
  lsvMail->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lsvMail->setDragEnabled(true);
  lsvMail->setDragDropMode(QAbstractItemView::DragOnly);
  lsvMail->setDefaultDropAction(Qt::MoveAction);
  lsvMail->setContextMenuPolicy(Qt::CustomContextMenu);
  QHeaderView* header = lsvMail->header();
  header->setSectionsClickable(true);
  header->setMinimumSectionSize(8);  // the narrowest width a stored layout gives
  header->setStretchLastSection(true);  // 日付 takes the rest of the width
  const int widths[kMailListColumns] = {20, 20, 20, 20, 100, 100, 150, 60, 120};
  // The narrow mark columns are at least as wide as their captions (種別,
  // 未読, 添付, 保護), which 20 pixels cut to one character.
  for (int i = 0; i < kMailListColumns; ++i)
    header->resizeSection(i, i < 4 ? std::max(widths[i], header->sectionSizeHint(i)) : widths[i]);
  connect(header, &QHeaderView::sectionClicked, this, [this](int column) { ListViewColumnClick(lsvMail, column); });
  connect(lsvMail, &QAbstractItemView::activated, this, [this] {
    // Activation opens mails only while the open action is enabled, that is, with a selection and
    // an opener.
    if (actMailOpen->isEnabled()) OpenMails(kOpen);
  });
  connect(lsvMail->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  connect(lsvMail, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    UpdateActions();
    popMail->popup(lsvMail->viewport()->mapToGlobal(pos));
  });
  // Enter (activated) and Ctrl+A are the view's own keys; Delete is ours.
  lsvMail->installEventFilter(this);
  layout->addWidget(lsvMail, 1);
  splitter->addWidget(trvFolder);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({150, 630});

  tmrSendMsg = new QTimer(this);
  tmrSendMsg->setObjectName("tmrSendMsg");
  // A 1 ms timer: RequestSendFromList starts it and SendTimer stops it at its first timeout, so
  // each request asks the host for one queue send from the event loop.
  tmrSendMsg->setInterval(1);
  connect(tmrSendMsg, &QTimer::timeout, this, [this] { SendTimer(); });
  // A focus change can change whether select all applies, so every change refreshes the actions.
  appLinks_.Connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
}

void TfrmMailList::CreateMenus() {
  auto S = [](const char* utf8) { return QString::fromUtf8(utf8); };
  // The menus carry their own captions; the actions stay shared with the
  // tool bar and the pop-up menus.
  auto item = [this](QMenu* menu, QAction* action, const char* caption) {
    // Entries made through item are separate actions that trigger the shared one and copy its
    // enabled state on every change. Entries added with addAction use the shared action directly.
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setEnabled(action->isEnabled());
    connect(a, &QAction::triggered, action, &QAction::trigger);
    connect(action, &QAction::changed, a, [a, action] { a->setEnabled(action->isEnabled()); });
  };
  QMenu* file = menuBar()->addMenu(S("ファイル(&F)"));
  item(file, actEMail, "Eメール作成(&E)");
  item(file, actDMail, "直送メール作成(&D)");
  file->addSeparator();
  item(file, actInportFromPHS, "PHSより履歴受信(&I)");
  item(file, actExportToPHS, "PHSへ履歴送信(&P)");
  file->addSeparator();
  file->addAction(actClose);
  QMenu* edit = menuBar()->addMenu(S("編集(&E)"));
  edit->addAction(actMailSelectAll);
  item(edit, actMailDelete, "メールの削除(&D)");
  QMenu* mail = menuBar()->addMenu(S("メール(&M)"));
  mail->addActions({actMailOpen});
  mail->addSeparator();
  mail->addActions({actSendRcv, actRcvAll, actRcvSelect, actDirectMailReSend});
  mail->addSeparator();
  mail->addActions({actRes, actResAll, actTransfer});
  mail->addSeparator();
  mail->addActions({actMailGuard, actMailNonGuard});
  mail->addSeparator();
  mail->addAction(actDustBoxClear);
  QMenu* folder = menuBar()->addMenu(S("フォルダ(&F)"));
  item(folder, actNewFolder, "フォルダの新規作成(&N)");
  item(folder, actDelFolder, "フォルダの削除(&D)");
  // Each menu refreshes the enabled states just before it opens.
  for (QMenu* m : {file, edit, mail, folder}) connect(m, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

  popFolder = new QMenu(this);
  popFolder->setObjectName("popFolder");
  popFolder->addActions({actNewFolder, actDustBoxClear, actDelFolder});
  popMail = new QMenu(this);
  popMail->setObjectName("popMail");
  popMail->addActions({actMailSelectAll, actMailOpen, actMailDelete, actMailGuard, actMailNonGuard});

  QToolBar* bar = addToolBar(S("ツールバー"));
  bar->setObjectName("tbrMain");
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  bar->addActions({actEMail, actDMail});
  bar->addSeparator();
  bar->addActions({actSendRcv, actRcvAll, actRcvSelect});
  bar->addSeparator();
  bar->addActions({actMailOpen, actRes, actResAll, actTransfer});
  bar->addSeparator();
  bar->addActions({actMailDelete, actDustBoxClear});
  bar->addSeparator();
  bar->addAction(actClose);
}

void TfrmMailList::FormCreate() {
  struct Fixed {
    FixedFolder folder;
    int image;
  };
  LoadMailIcons(*ImageList1, *imlMailIcon, *imlPicText);
  ApplyActionIcons(*this);
  // Fixed folders come first, in this order, each with its own tree image.
  const Fixed fixed[] = {{FixedFolder::Received, 3}, {FixedFolder::Sent, 1},   {FixedFolder::Transfer, 0},
                         {FixedFolder::Queued, 29},  {FixedFolder::Drafts, 12}, {FixedFolder::Trash, 4}};
  for (const Fixed& f : fixed) AddFolderNode(FixedFolderName(f.folder), f.image);
  // User folders: every other index file of the mail folder, by name (the
  // listing order of the file system is no order a user could follow).
  std::vector<std::string> names;
  std::error_code ec;
  // Renames cut short by a crash are finished before any folder is looked at.
  FinishFolderRenames();
  RenameLegacyMailNames(GetMailFolder());
  // If the directory cannot be listed, the loop sees no entries and only the fixed folders appear.
  for (const auto& entry : std::filesystem::directory_iterator(GetMailFolder(), ec)) {
    const std::string file = StoredName(entry.path().filename().string());
    // Only names ending in .qvm with at least one character before it count, so Work.qvm gives
    // Work. Fixed folder names are skipped because they already have nodes.
    if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".qvm") != 0) continue;
    std::string name = file.substr(0, file.size() - 4);
    bool isFixed = false;
    for (const Fixed& f : fixed) isFixed = isFixed || name == FixedFolderName(f.folder);
    if (!isFixed) names.push_back(std::move(name));
  }
  // std::sort orders the stored names by their bytes.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) AddFolderNode(name, kUserFolderImage);
  // Mails are moved into every folder but the queue; a move or an import then
  // reads only the rows added since.
  names.clear();
  // The names for FolderScanAhead are read back from the tree, so they keep the tree's order.
  for (int i = 0; i < trvFolder->topLevelItemCount(); ++i)
    if (std::string name = NodeName(trvFolder->topLevelItem(i)); name != FixedFolderName(FixedFolder::Queued))
      names.push_back(std::move(name));
  scanAhead_ = std::make_unique<FolderScanAhead>(names);
  LoadPicText();
  UpdateActions();
}

void TfrmMailList::LoadPicText() {
  // The built-in list is the default; an existing pic-text file replaces it entirely, line by
  // line.
  lstPictext.assign(std::begin(kBuiltInPicText), std::end(kBuiltInPicText));
  const std::filesystem::path path = GetDataFilePath(keys::PicTextFile.name, keys::PicTextFile.def);
  if (Exists(path)) lstPictext = ReadLines(path);
}

QTreeWidgetItem* TfrmMailList::AddFolderNode(const std::string& name, int image) {
  auto* node = new QTreeWidgetItem(trvFolder);
  // Signals are blocked while the node is filled, so setting its text never reaches
  // FolderItemChanged as a rename.
  const QSignalBlocker block(trvFolder);
  node->setText(0, FolderCaption(name));
  node->setData(0, kImageRole, image);
  // The tree text is only a caption. The name's own bytes live in kNameRole, and they are what
  // NodeName returns.
  node->setData(0, kNameRole, QByteArray::fromStdString(name));
  node->setIcon(0, ImageListIcon(*ImageList1, image));
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
  // Only user folders may be renamed in place.
  if (image == kUserFolderImage) flags |= Qt::ItemIsEditable;
  node->setFlags(flags);
  return node;
}

QTreeWidgetItem* TfrmMailList::FindNode(std::string_view name) const {
  for (int i = 0; i < trvFolder->topLevelItemCount(); ++i)
    if (NodeName(trvFolder->topLevelItem(i)) == name) return trvFolder->topLevelItem(i);
  return nullptr;
}

std::string TfrmMailList::NodeName(const QTreeWidgetItem* node) {
  return node ? node->data(0, kNameRole).toByteArray().toStdString() : std::string();
}

void TfrmMailList::SetListName(const std::string& name) {
  listName_ = name;
  pnlListName->setText(FolderCaption(name));
}

// Operations use the trimmed name, while listName_ keeps the name exactly as set.
std::string TfrmMailList::ShownFolder() const { return TrimText(listName_); }

bool TfrmMailList::SelectFolder(std::string_view name) {
  QTreeWidgetItem* node = FindNode(name);
  if (!node) return false;
  // setCurrentItem on the node that is already current emits no change, so the reload is called
  // directly.
  if (trvFolder->currentItem() == node)
    FolderChanged();
  else
    trvFolder->setCurrentItem(node);
  return true;
}

void TfrmMailList::FolderChanged() {
  // Set while the window deletes a node itself, so the tree's resulting current-item change loads
  // nothing.
  if (ownTreeChange_) return;
  QTreeWidgetItem* node = trvFolder->currentItem();
  if (node) {
    SetListName(NodeName(node));
    LoadList();
  }
  UpdateActions();
}

void TfrmMailList::ShowFolder(std::string_view folder) {
  // The host's notices come through the event loop that a folder wait runs,
  // while the operation waiting still relies on the rows and the selection
  // it started from: the reload waits for it.
  if (FolderWaitUnderWay(this)) {
    if (std::find(askedFolders_.begin(), askedFolders_.end(), folder) == askedFolders_.end())
      askedFolders_.emplace_back(folder);
    // Duplicates are dropped, and the callback is scheduled only for the first folder queued, so
    // one ShowAskedFolders call drains the whole batch.
    if (askedFolders_.size() == 1) AfterFolderWaits(this, [this] { ShowAskedFolders(); });
    // Once no wait runs, only a notice for the shown folder changes the list, and it does a full
    // reload only when reading its added rows fails.
    return;
  }
  // Mostly the folder only grew (a session's end, a mail stored from a
  // window): its new rows are all there is to read.
  if (folder == listName_ && !ListAddedRows()) LoadList();
}

void TfrmMailList::ShowAskedFolders() {
  // A reload that itself waits records what is asked meanwhile afresh.
  for (const std::string& folder : std::exchange(askedFolders_, {})) ShowFolder(folder);
}

bool TfrmMailList::ListAddedRows() {
  const std::string folder = ShownFolder();
  TCSVData added;
  // False with no shown folder or a failed read, which makes ShowFolder reload; true even when no
  // live row arrived.
  if (folder.empty() || !ReadRowsAdded(folder, listed_, added)) return false;
  if (model_->AppendRows(added) > 0) {
    SetCount(model_->Count());
    UpdateActions();
  }
  return true;
}

void TfrmMailList::SetCount(int count) {
  pnlMailCount->setText(ToQString(std::to_string(count) + Sjis(" 件 ")));
}

void TfrmMailList::LoadList() {
  BusyCursor busy;
  // Painting is off while the model is rebuilt. The model is cleared and listed_ reset first, so
  // every path below starts from an empty list.
  lsvMail->setUpdatesEnabled(false);
  model_->Clear();
  listed_ = {};
  const std::string folder = ShownFolder();
  // A folder without its .qvm file shows an empty list without a word. Files that are present but
  // are no regular files show empty and warn.
  if (!folder.empty() && !Exists(FolderFile(folder, ".qvm"))) {
    SetCount(0);
  } else if (!folder.empty() && FolderFilesUnusable(folder)) {
    SetCount(0);
    TellDamaged(folder, -1);
  } else if (MailFolder f; !folder.empty() && OpenToReadWaiting(f, folder)) {
    std::vector<MailListItem> items;
    items.reserve(static_cast<size_t>(f.Index().RowCount()));
    int damaged = 0;
    for (int r = 0; r < f.Index().RowCount(); ++r) {
      if (IsLiveRow(f.Index(), r)) {
        items.push_back(MakeMailListItem(f.Index(), r));
        items.back().damaged = IsDamagedRow(f, r);
        // Counts live rows whose bytes are missing, plus the rows handled in the else branch
        // below.
        damaged += items.back().damaged;
      } else {
        // Rows marked neither live nor deleted are no mails: what is left
        // of a damaged index.
        const std::string mark = TrimText(IndexCell(f.Index(), r, kColDeleted));
        // Example: deleted marks "1", blank and "x" add only the row marked "x".
        damaged += mark != "1" && !mark.empty();
      }
    }
    // listed_ is what ListAddedRows later passes to ReadRowsAdded.
    listed_ = NoteListedIndex(f);
    // The list keeps the loaded index: its cells are the items' texts.
    TCSVData index = std::move(f.Index());
    // Closing after the move releases the folder's files while the model keeps the rows.
    f.Close();
    // The proxy sorts the new rows by the list's sort column as they arrive.
    model_->SetItems(std::move(index), std::move(items));
    SetCount(model_->Count());
    if (damaged > 0) TellDamaged(folder, damaged);
  }
  lsvMail->setUpdatesEnabled(true);
  UpdateActions();
}

bool TfrmMailList::OpenToReadWaiting(MailFolder& folder, const std::string& name) {
  // The wait shows its progress in the count label and supplies the retry policy for opening.
  FolderWait wait(pnlMailCount, FolderText(name));
  return folder.OpenToRead(name, wait.Retry());
}

void TfrmMailList::TellDamaged(const std::string& folder, int damaged) {
  // Once per folder and kind of damage, not at every reload.
  auto told = toldDamage_.find(folder);
  // The last count told is kept per folder, with -1 for files that cannot be opened. The same
  // folder and count warn only once; a different count warns again.
  if (told != toldDamage_.end() && told->second == damaged) return;
  toldDamage_[folder] = damaged;
  std::string text = Sjis("フォルダ「") + FolderText(folder) + Sjis("」は壊れています。") + "\r\n";
  if (damaged < 0)
    text += Sjis("フォルダのファイルを開けません。");
  else
    text += Sjis("読み出せないメールが") + std::to_string(damaged) + Sjis("件あります。読み出せるメールはそのまま残っています。");
  // After the list has been drawn, outside whatever asked for the reload.
  QMetaObject::invokeMethod(this, [this, text] { ShowWarning(this, text); }, Qt::QueuedConnection);
}

std::vector<int> TfrmMailList::SelectedRows() const {
  QModelIndexList selected = lsvMail->selectionModel()->selectedRows();
  // Rows come in the order the view shows them, top to bottom, and are then mapped through the
  // proxy to model rows.
  std::sort(selected.begin(), selected.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(selected.size()));
  for (const QModelIndex& i : selected) rows.push_back(sort_->mapToSource(i).row());
  return rows;
}

void TfrmMailList::UpdateActions() {
  // Open, reply and forward need a selection and an opener, while delete and guard need only a
  // selection. Folder deletion needs a current user folder, and select all needs list focus and at
  // least one item.
  const bool selected = lsvMail->selectionModel()->hasSelection();
  const bool canOpen = selected && static_cast<bool>(Opener());
  for (QAction* a : {actMailOpen, actRes, actResAll, actTransfer}) a->setEnabled(canOpen);
  for (QAction* a : {actMailDelete, actMailGuard, actMailNonGuard}) a->setEnabled(selected);
  QTreeWidgetItem* node = trvFolder->currentItem();
  actDelFolder->setEnabled(node && node->data(0, kImageRole).toInt() == kUserFolderImage);
  actMailSelectAll->setEnabled(focusWidget() == lsvMail && model_->Count() > 0);
}

void TfrmMailList::OpenMails(int mode) {
  if (!Opener()) return;
  BusyCursor busy;
  const std::string folder = ShownFolder();
  if (folder.empty() || !BothFolderFilesExist(folder)) return;
  std::vector<MailOpenRequest> requests;
  {
    // Reading needs no right to write: a folder that cannot take the read
    // marks still opens its mails, which stay marked unread.
    MailFolder f;
    if (!OpenToReadWaiting(f, folder)) return;
    TCSVData& index = f.Index();
    std::vector<int> read;
    int unreadable = 0;
    for (int row : SelectedRows()) {
      const std::string id = model_->Id(row);
      // A mail already open in a window is brought to the front instead of being opened again, and
      // its read mark is left as it is.
      if (TMailWindow* open = FindOpenWindow(folder, id)) {
        open->Window()->show();
        open->Window()->raise();
        open->Window()->activateWindow();
        continue;
      }
      // The row is found again by id in the index just read, since the list's rows may no longer
      // match the file.
      const int r = FindRowById(index, id);
      if (r < 0) continue;
      MailOpenRequest request;
      request.mode = mode;
      request.folder = folder;
      request.id = id;
      request.row = index.Rows(r);
      if (!ReadMessageByIndex(f, r, request.text)) {
        ++unreadable;  // never an empty window for a mail whose bytes are lost
        continue;
      }
      // Only incoming mails (direction not "1") are marked read, and only when the folder opened
      // writable.
      if (f.Writable() && IndexCell(index, r, kColDirection) != "1") {
        SetIndexCell(index, r, kColUnread, "0");
        read.push_back(row);
      }
      requests.push_back(std::move(request));
    }
    // The list shows them as read only after the index was saved; a failed save leaves the list's
    // marks as they were.
    if (!read.empty() && f.SaveIndex())
      for (int row : read) {
        model_->MutableItem(row).unread = false;
        model_->ItemChanged(row);
      }
    if (unreadable > 0)
      ShowWarning(this, Sjis("メールが壊れているため開けません。") +
                            (unreadable > 1 ? "(" + std::to_string(unreadable) + Sjis("件)") : std::string()));
  }
  // The windows open once the folder's files are free again: they may read it.
  for (const MailOpenRequest& request : requests) Opener()(*this, request);
  CallHostParam(QV_PARAM_RESET_STATUS, 0);
}

void TfrmMailList::DeleteSelected() {
  // Outside the trash, deleting moves mails into the trash. Inside it, deletion is final and
  // confirmed first.
  if (ShownFolder() != Trash()) {
    MoveSelected(Trash(), false);
    return;
  }
  if (AskWarningYesNo(this, Sjis("ゴミ箱フォルダ内のデータを削除すると完全に消去されます。\r\n"
                              "選択中の項目を削除してよろしいでしょうか？")))
    PurgeSelected();
}

void TfrmMailList::PurgeSelected() {
  BusyCursor busy;
  const std::string folder = ShownFolder();
  // Nothing happens unless both folder files are present.
  if (folder.empty() || !BothFolderFilesExist(folder)) return;
  {
    MailFolder f;
    FolderWait wait(pnlMailCount, FolderText(folder));
    if (!f.Open(folder, wait.Retry())) return TellStoreFailure(this, Sjis("メールを削除できませんでした。"), true);
    bool marked = false;
    // Each selected mail is marked by id, and the folder is written only if some MarkMessage call
    // returned true.
    for (int row : SelectedRows()) marked = MarkMessage(f.Index(), model_->Id(row)) || marked;
    // Compaction saves the index; a store it refuses keeps its bytes and
    // still loses the rows.
    if (marked && !CompactStore(f) && !f.SaveIndex()) TellStoreFailure(this, Sjis("メールを削除できませんでした。"));
  }
  // The list is reloaded from the folder whatever the outcome, once the folder has closed at the
  // end of the block above.
  LoadList();
}

bool TfrmMailList::MoveSelected(std::string_view target, bool keep) {
  BusyCursor busy;
  const std::string folder = ShownFolder();
  // Moving onto the shown folder itself, or from a folder missing a file, does nothing and returns
  // false.
  if (folder.empty() || target == folder || !BothFolderFilesExist(folder)) return false;
  bool moved = false;
  // Moving to the trash without keeping the source is a delete, so it reports a delete failure.
  const std::string failure = Sjis(target == Trash() && !keep ? "メールを削除できませんでした。" : "メールを移動できませんでした。");
  {
    // One mail goes on at the end of the target's index, its rows left on
    // disk; more are written with the whole index, all or none.
    MailFolder source, dest;
    FolderWait waitSource(pnlMailCount, FolderText(folder)), waitTarget(pnlMailCount, FolderText(std::string(target)));
    // A single mail opens the target only to append; two or more open it fully so that the whole
    // index is written.
    const bool one = SelectedRows().size() == 1;
    if (!source.Open(folder, waitSource.Retry()) ||
        !(one ? dest.OpenToAppend(target, waitTarget.Retry()) : dest.Open(target, waitTarget.Retry()))) {
      TellStoreFailure(this, failure, true);
      return false;
    }
    // copied holds the ids now in the target, and dropped the ids of damaged mails being deleted;
    // only these get marked in the source later.
    std::vector<std::string> copied, dropped;
    bool refused = false;
    for (int row : SelectedRows()) {
      const std::string id = model_->Id(row);
      const int r = FindLiveRowById(source.Index(), id);
      std::string text, newId;
      if (r < 0) continue;
      // A mail whose bytes are lost has nothing for the trash to keep:
      // deleting it drops its row.
      if (IsDamagedRow(source, r)) {
        if (!keep && target == Trash()) dropped.push_back(id);
        continue;
      }
      if (!ReadMessageByIndex(source, r, text)) continue;
      // A failed append counts as refused only when the store reports a fault.
      if (AppendMessage(dest, text, source.Index().Rows(r), newId))
        copied.push_back(id);
      else if (LastMailStoreError().fault != MailStoreFault::None)
        refused = true;  // not merely a mail without bytes
    }
    // The copies reach the target's index on disk before any source row is
    // marked, so a failure in between can only leave a mail in both folders.
    if ((copied.empty() && dropped.empty()) || (!copied.empty() && !dest.SaveIndex())) {
      // Failure is told when an append was refused, or when copies exist but the target index
      // could not be saved. Drops alone need no target save.
      if (refused || !copied.empty()) TellStoreFailure(this, failure);
      return false;
    }
    moved = true;
    // Without keep, copied and dropped mails are marked in the source and compacted away, falling
    // back to saving the index. With keep, the source is untouched and a refused append is still
    // told.
    if (!keep) {
      for (const std::string& id : copied) MarkMessage(source.Index(), id);
      for (const std::string& id : dropped) MarkMessage(source.Index(), id);
      if (!CompactStore(source) && !source.SaveIndex())
        TellStoreFailure(this, Sjis("移したメールを元のフォルダから消せませんでした。"));
    } else if (refused) {
      TellStoreFailure(this, failure);
    }
  }
  // Reloaded after both folders have closed. The result tells whether anything reached the target
  // or was dropped.
  LoadList();
  return moved;
}

void TfrmMailList::SetGuard(bool isProtected) {
  BusyCursor busy;
  const std::string folder = ShownFolder();
  if (folder.empty() || !BothFolderFilesExist(folder)) return;
  const std::string failure = Sjis(isProtected ? "メールを保護できませんでした。" : "メールの保護を解除できませんでした。");
  MailFolder f;
  FolderWait wait(pnlMailCount, FolderText(folder));
  if (!f.Open(folder, wait.Retry())) return TellStoreFailure(this, failure, true);
  std::vector<int> marked;
  for (int row : SelectedRows()) {
    const int r = FindRowById(f.Index(), model_->Id(row));
    if (r < 0) continue;
    // Rows whose id is gone from the folder are skipped and stay unchanged in the list.
    SetIndexCell(f.Index(), r, kColProtected, isProtected ? "1" : "0");
    marked.push_back(row);
  }
  // The list shows the marks the folder keeps.
  if (!f.SaveIndex()) return TellStoreFailure(this, failure);
  // Model items change only after the save succeeded.
  for (int row : marked) {
    model_->MutableItem(row).isProtected = isProtected;
    model_->ItemChanged(row);
  }
}

void TfrmMailList::ClearTrash() {
  int total = 0, unread = 0;
  // No prompt appears when counting fails or the trash is empty.
  if (FolderWait wait(pnlMailCount, FolderText(Trash())); !CountMessages(Trash(), total, unread, wait.Retry()) || total == 0)
    return;
  std::string text = Sjis("ゴミ箱の中に") + std::to_string(total);
  if (unread == 0)
    text += Sjis("件のメールがあります。");
  else
    text += Sjis("件のメールがあり、そのうち『") + std::to_string(unread) + Sjis("件が未読』です。");
  text += "\r\n" + Sjis("全て削除してよろしいでしょうか？");
  if (!AskWarningYesNo(this, text)) return;
  if (FolderWait wait(pnlMailCount, FolderText(Trash())); !DeleteTrashFiles(wait.Retry()))
    TellStoreFailure(this, Sjis("ゴミ箱を空にできませんでした。"), true);
  // This reloads only when the trash is the shown folder.
  ShowFolder(Trash());
}

void TfrmMailList::NewFolder() {
  std::string name;
  // Picks the first number whose name has no node: with 1 and 2 in the tree, the new folder gets
  // 3.
  for (int n = 1;; ++n) {
    name = Sjis("新規フォルダ") + std::to_string(n);
    if (!FindNode(name)) break;
  }
  FolderWait wait(pnlMailCount, FolderText(name));
  // The node is added only if the folder's files could be made available.
  if (FolderFilesAvailable(name, wait.Retry()))
    AddFolderNode(name, kUserFolderImage);
  else
    TellStoreFailure(this, Sjis("フォルダを作成できませんでした。"), true);
}

void TfrmMailList::DeleteFolder() {
  QTreeWidgetItem* node = trvFolder->currentItem();
  if (!node || node->data(0, kImageRole).toInt() != kUserFolderImage) return;
  const std::string name = NodeName(node);
  if (!AskWarningYesNo(this, FolderText(name) + Sjis("フォルダを削除してもよろしいですか？"))) return;
  {
    BusyCursor busy;
    // Files whose mails did not all reach the trash stay, with their node.
    FolderWait wait(pnlMailCount, FolderText(name));
    // A failure that still left both files warns and keeps the node. If the files are gone anyway,
    // the node goes too.
    if (!DeleteMailFolder(name, Trash(), wait.Retry()) && BothFolderFilesExist(name))
      return TellStoreFailure(this, Sjis("フォルダを削除できませんでした。"), true);
  }
  {
    // The first node is shown next, loaded once.
    ownTreeChange_ = true;
    delete node;
    ownTreeChange_ = false;
  }
  // With the flag cleared, the first node is loaded once: directly if it already became current
  // during the deletion, otherwise through the change signal.
  if (trvFolder->currentItem() == trvFolder->topLevelItem(0))
    FolderChanged();
  else
    trvFolder->setCurrentItem(trvFolder->topLevelItem(0));
}

void TfrmMailList::FolderItemChanged(QTreeWidgetItem* node) {
  if (ownTreeChange_ || !node || node->data(0, kImageRole).toInt() != kUserFolderImage) return;
  // Only an edit that changed the text is a rename; the name's own bytes stay
  // when the text still shows them.
  if (node->text(0) == FolderCaption(NodeName(node))) return;
  RenameFolder(node, FromQString(node->text(0)));
}

bool TfrmMailList::RenameFolder(QTreeWidgetItem* node, std::string_view newText) {
  if (!node || node->data(0, kImageRole).toInt() != kUserFolderImage) return false;
  const std::string oldName = NodeName(node);
  const std::string name = TrimText(newText);
  // keep puts the old caption back under ownTreeChange_, so restoring it starts no second rename,
  // and returns false.
  auto keep = [&] {
    ownTreeChange_ = true;
    node->setText(0, FolderCaption(oldName));
    ownTreeChange_ = false;
    return false;
  };
  // An invalid name, or one differing only in ASCII case from the old name, is refused without a
  // word. So is a name another node already has, ignoring ASCII case.
  if (!IsValidFolderName(name) || SameTextIgnoringCase(name, oldName)) return keep();
  for (int i = 0; i < trvFolder->topLevelItemCount(); ++i) {
    QTreeWidgetItem* other = trvFolder->topLevelItem(i);
    if (other != node && SameTextIgnoringCase(NodeName(other), name)) return keep();
  }
  // Every file of the folder must have a name that fits, its lock files too.
  if (!FolderNameFits(name)) {
    ShowWarning(this, Sjis("フォルダ名が長すぎます。"));
    return keep();
  }
  {
    BusyCursor busy;
    FolderWait wait(pnlMailCount, FolderText(oldName));
    // NameTaken restores the caption without a word; Failed also warns.
    switch (RenameMailFolder(oldName, name, wait.Retry())) {
      case FolderRename::Renamed:
        break;
      case FolderRename::NameTaken:
        return keep();
      case FolderRename::Failed:
        TellStoreFailure(this, Sjis("フォルダの名前を変更できませんでした。"));
        return keep();
    }
  }
  // On success the node takes the new caption and name bytes, and the list shows and reloads the
  // renamed folder. Open mail windows are told the new name.
  ownTreeChange_ = true;
  node->setText(0, FolderCaption(name));
  node->setData(0, kNameRole, QByteArray::fromStdString(name));
  ownTreeChange_ = false;
  SetListName(name);
  LoadList();
  RenameFolderInWindows(oldName, name);
  return true;
}

bool TfrmMailList::FolderDragAccepted(QTreeWidgetItem* node, const QMimeData* data) const {
  // Only drags from this window's own model are taken, and only onto a node other than the shown
  // folder and the send queue.
  if (!node || DragSourceModel(data) != model_) return false;
  const std::string name = NodeName(node);
  return name != ShownFolder() && name != FixedFolderName(FixedFolder::Queued);
}

void TfrmMailList::FolderDropped(QTreeWidgetItem* node) {
  // The move runs once the drag has ended, outside the list's own drag loop.
  QMetaObject::invokeMethod(this, [this, name = NodeName(node)] { MoveSelected(name, false); }, Qt::QueuedConnection);
}

// These free functions do nothing while no window exists, and the pic-text list is then empty.
void ShowFolderInList(std::string_view folder) {
  if (frmMailList) frmMailList->ShowFolder(folder);
}

void RequestSendFromList() {
  if (frmMailList) frmMailList->tmrSendMsg->start();
}

std::vector<std::string> ListPicTextLines() { return frmMailList ? frmMailList->PicTextLines() : std::vector<std::string>(); }

void TfrmMailList::RequestSession(int value) { CallHostParam(QV_PARAM_MAIL_SESSION, value); }

void TfrmMailList::SendTimer() {
  // Stopped first, so each start of the timer leads to exactly one request.
  tmrSendMsg->stop();
  CallHostParam(QV_PARAM_MAIL_SESSION, QV_MAIL_SEND_QUEUE);
}

void TfrmMailList::TellHistory(const std::string& text) {
  // Notices go to the host when it offers a string callback, otherwise to a message box.
  if (HasHostStrCallback())
    CallHostStr(QV_STR_NOTICE, text);
  else
    ShowInformation(this, text);
}

void TfrmMailList::ImportHistory(const RetryPolicy& retry) {
  // Nothing happens without a host to talk to the handset.
  if (!HasHostParamCallback()) return;
  const bool dx = IniReadBool(keys::KmailDXArchive), kmail = IniReadBool(keys::KmailArchive);
  const std::string dxFile = HandsetExchangeFile::PathFor(kHistoryKindDX);
  const std::string kmailFile = HandsetExchangeFile::PathFor(kHistoryKindKmail);
  std::error_code ec;
  // Old exchange files are removed before the reads, so an import after a successful read never
  // finds a file left from before.
  std::filesystem::remove(dxFile, ec);
  std::filesystem::remove(kmailFile, ec);
  const bool dxRead = dx && CallHostParam(QV_PARAM_READ_HANDSET, kHistoryKindDX);
  // With both kept, the second read waits for the first to succeed.
  const bool kmailRead = kmail && (dxRead || !dx) && CallHostParam(QV_PARAM_READ_HANDSET, kHistoryKindKmail);
  std::string report;
  {
    BusyCursor busy;
    // The reports of the two imports are joined by a line break. When no read succeeded, nothing
    // is shown or reloaded.
    if (dxRead) report = ImportReport(true, ImportHistoryFile(dxFile, retry));
    if (kmailRead) {
      if (!report.empty()) report += "\r\n";
      report += ImportReport(false, ImportHistoryFile(kmailFile, retry));
    }
  }
  if (report.empty()) return;
  TellHistory(report);
  // The shown folder is refreshed after an import.
  ShowFolder(listName_);
}

void TfrmMailList::ExportHistory(const RetryPolicy& retry) {
  if (!HasHostParamCallback()) return;
  const bool dx = IniReadBool(keys::KmailDXArchive), kmail = IniReadBool(keys::KmailArchive);
  HistoryExport d, k;
  {
    BusyCursor busy;
    // Both export files are written before the user is asked, and their notes are collected either
    // way.
    if (dx) d = ExportHistoryFile(HandsetExchangeFile::PathFor(kHistoryKindDX), true, retry);
    if (kmail) k = ExportHistoryFile(HandsetExchangeFile::PathFor(kHistoryKindKmail), false, retry);
  }
  std::string notes = ExportNotes(true, d);
  if (const std::string more = ExportNotes(false, k); !more.empty()) notes += (notes.empty() ? "" : "\r\n") + more;
  // With no history lines to send, only the notes are shown and the handset is not touched.
  if (d.lines == 0 && k.lines == 0) {
    if (!notes.empty()) TellHistory(notes);
    return;
  }
  if (!AskWarningYesNo(this, Sjis("現在電話機にあるメール履歴情報は全て削除されます\r\n処理を続けますか？"))) return;
  std::string report;
  const bool dxSent = d.lines > 0 && CallHostParam(QV_PARAM_WRITE_HANDSET, kHistoryKindDX);
  if (dxSent) report += Sjis("KメールDX履歴 ");
  // Kmail history is sent only after the DX write succeeded or when DX had no lines. If DX has 5
  // lines and its write fails, neither is sent and nothing is shown.
  const bool kmailSent =
      (dxSent || d.lines == 0) && k.lines > 0 && CallHostParam(QV_PARAM_WRITE_HANDSET, kHistoryKindKmail);
  if (kmailSent) report += Sjis("Kメール履歴 ");
  if (!dxSent && !kmailSent) return;
  report += Sjis("送信完了");
  if (!notes.empty()) report += "\r\n" + notes;
  TellHistory(report);
}

void TfrmMailList::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // A spontaneous show, from the window system, skips this; a show by the program restores the
  // layout and loads the first folder.
  if (event->spontaneous()) return;
  LoadFormPosition(this, kPlaceCentre, 0, kIdent);
  LoadListViewColumns(lsvMail, kIdent, 0);
  // setCurrentItem on the node that is already current emits nothing, so FolderChanged is then
  // called directly.
  if (QTreeWidgetItem* first = trvFolder->topLevelItem(0)) {
    if (trvFolder->currentItem() == first)
      FolderChanged();
    else
      trvFolder->setCurrentItem(first);
  }
}

bool TfrmMailList::eventFilter(QObject* watched, QEvent* event) {
  // Only Delete without modifiers is handled here.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    // Enabled states are refreshed first, since the focus or the selection may have changed since
    // the last update.
    UpdateActions();
    if (watched == lsvMail) {
      if (actMailDelete->isEnabled()) DeleteSelected();
      // The key is consumed even when the action is disabled.
      return true;
    }
    if (watched == trvFolder) {
      if (actDelFolder->isEnabled()) DeleteFolder();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMailList::closeEvent(QCloseEvent* event) {
  // The layout is saved before the base class handles the close.
  SaveLayout();
  QMainWindow::closeEvent(event);
}

void TfrmMailList::SaveLayout() {
  SaveFormPosition(this, kIdent);
  SaveListViewColumns(lsvMail, kIdent);
}

}  // namespace qv
