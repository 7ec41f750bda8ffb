#include "core/ui/FormColors.h"

#include "controls/ColorContrast.h"
#include "controls/PictureContrast.h"
#include "controls/Graphics.h"
#include "core/ui/FormPosition.h"

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

namespace qv {
namespace {

constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive, QPalette::Disabled};

void SetCaptionRoles(QPalette& p, const QColor& back, const QColor& text,
                     std::initializer_list<QPalette::ColorRole> surfaces,
                     std::initializer_list<QPalette::ColorRole> captions) {
  const QColor dim = ToQColor(DisabledTextColor(ColorFromQColor(text), ColorFromQColor(back)));
  for (QPalette::ColorGroup group : kGroups) {
    for (QPalette::ColorRole role : surfaces) p.setColor(group, role, back);
    for (QPalette::ColorRole role : captions) p.setColor(group, role, group == QPalette::Disabled ? dim : text);
  }
}

// The face the style paints a disabled button with in these colours: a
// style may paint it lighter or darker than the button colour.
QColor ButtonFace(const QPalette& p) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return p.color(QPalette::Disabled, QPalette::Button);
  QStyleOptionButton option;
  option.palette = p;
  option.palette.setCurrentColorGroup(QPalette::Disabled);
  option.rect = QRect(0, 0, 48, 24);
  option.state = QStyle::State_Raised;
  QImage face(option.rect.size(), QImage::Format_RGB32);
  face.fill(p.color(QPalette::Disabled, QPalette::Window));
  QPainter painter(&face);
  QApplication::style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, nullptr);
  painter.end();
  return face.pixelColor(face.width() / 2, face.height() / 2);
}

}  // namespace

QPalette SchemePalette(const QPalette& base, const QColor& back, const QColor& text) {
  QPalette p = base;
  SetCaptionRoles(p, back, text, {QPalette::Window, QPalette::Button}, {QPalette::WindowText, QPalette::ButtonText});
  // The shades of frames and bevels, as a palette derives them from its button colour.
  for (QPalette::ColorGroup group : kGroups) {
    p.setColor(group, QPalette::Light, back.lighter(150));
    p.setColor(group, QPalette::Midlight, back.lighter(125));
    p.setColor(group, QPalette::Mid, back.darker(150));
    p.setColor(group, QPalette::Dark, back.darker(200));
  }
  // A disabled button's caption reads on the window (a flat tool button)
  // and on the face the style raises a button with.
  p.setColor(QPalette::Disabled, QPalette::ButtonText,
             ToQColor(DisabledTextColor(ColorFromQColor(text), ColorFromQColor(back), ColorFromQColor(ButtonFace(p)))));
  return p;
}

QPalette SchemeListPalette(const QPalette& base, const QColor& back, const QColor& text) {
  QPalette p = SchemePalette(base, back, text);
  SetCaptionRoles(p, back, text, {QPalette::Base}, {QPalette::Text});
  return p;
}

namespace {

// Pop-up menus are windows of their own and inherit nothing from the form.
void SetMenuColors(QMenu* menu, const QColor& back, const QColor& text) {
  menu->setPalette(SchemeListPalette(QApplication::palette(menu), back, text));
}

// A menu bar makes the menu of the items it has no room for only when it
// needs one: that menu takes the bar's colours as it is polished.
class MenuBarMenus : public QObject {
 public:
  static constexpr const char* kName = "qvMenuBarMenus";
  explicit MenuBarMenus(QMenuBar* bar) : QObject(bar) {
    setObjectName(kName);
    bar->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ChildPolished) {
      auto* bar = static_cast<QMenuBar*>(watched);
      if (auto* menu = qobject_cast<QMenu*>(static_cast<QChildEvent*>(event)->child()))
        SetMenuColors(menu, bar->palette().color(QPalette::Active, QPalette::Window),
                      bar->palette().color(QPalette::Active, QPalette::WindowText));
    }
    return false;
  }
};

// The icons of the form's actions (its tool bar and menus) drawn for light
// faces, kept visible on the form's colours; each action keeps the icon it
// was given, so that other colours start from it again.
void SetActionIcons(QWidget* form, const QColor& back, const QColor& text) {
  static const char* const kGiven = "qvGivenIcon";
  static const char* const kShown = "qvShownIcon";
  for (QAction* action : form->findChildren<QAction*>()) {
    const QIcon icon = action->icon();
    if (icon.isNull()) continue;
    QIcon given = action->property(kGiven).value<QIcon>();
    // An icon set since the last time is the given one.
    if (given.isNull() || icon.cacheKey() != action->property(kShown).toLongLong()) given = icon;
    const QIcon shown = IconOnBackground(given, ColorFromQColor(back), ColorFromQColor(text));
    action->setProperty(kGiven, QVariant::fromValue(given));
    action->setProperty(kShown, QVariant::fromValue(shown.cacheKey()));
    if (shown.cacheKey() != icon.cacheKey()) action->setIcon(shown);
  }
}

}  // namespace

void SetFormColors(QWidget* form, const QColor& back, const QColor& text) {
  if (!form) return;
  form->setPalette(SchemePalette(form->palette(), back, text));
  SetActionIcons(form, back, text);
  for (QMenu* menu : form->findChildren<QMenu*>()) SetMenuColors(menu, back, text);
  for (QMenuBar* bar : form->findChildren<QMenuBar*>())
    if (!bar->findChild<QObject*>(MenuBarMenus::kName, Qt::FindDirectChildrenOnly)) new MenuBarMenus(bar);
}

void TakeMainFormColors(QWidget* form) {
  QWidget* main = MainForm();
  if (!form || !main || main == form) return;
  const QPalette& colours = main->palette();
  SetFormColors(form, colours.color(QPalette::Active, QPalette::Window),
                colours.color(QPalette::Active, QPalette::WindowText));
}

}  // namespace qv
