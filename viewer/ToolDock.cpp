/*
 * Keeps a dock, its checkable item and the main window's size in step. Closing by hand only
 * unchecks the item; its toggled signal leads to Toggle, which hides the dock or goes on through
 * OpenNow to ShowDock. Settle resizes the window and records the growth in FGrown, which
 * KeepExtent then gives to the dock and a later Settle takes back. SetOwnWindow must come before
 * SetDock and LoadSettings, as both act on it.
 */
#include "ToolDock.h"

#include "IniFile.h"
#include "ToolSettings.h"

#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>

namespace {

std::vector<QRect> ScreenAreas()
{
    std::vector<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(screen->availableGeometry());
    return areas;
}

// In the order of the value arrays in PlaceOwnWindow and SaveSettings and of FStored.
const char* const PlaceKeys[] = {"left", "top", "width", "height"};

bool Across(Qt::DockWidgetArea area)
{
    return area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea;
}

}  // namespace

TToolDock::TToolDock(QMainWindow& window, QAction* item, Qt::DockWidgetArea area, TKey visible,
                     TGuard guarded)
    : QObject(&window), FWindow(window), FItem(item), FArea(area), FKey(visible),
      FGuarded(std::move(guarded))
{
    FItem->setCheckable(true);
    connect(FItem, &QAction::toggled, this, [this](bool open) { Toggle(open); });
    FWindow.installEventFilter(this);
}

void TToolDock::SetDock(QDockWidget* dock)
{
    FDock = dock;
    if (FWindow.dockWidgetArea(dock) == Qt::NoDockWidgetArea)
        FWindow.addDockWidget(FArea, dock);
    dock->hide();  // until the item opens it
    if (FOwnWindow && !dock->isFloating())
        SetFloating(true);
    // A person closing it: the title bar's button, the window manager (a spontaneous close;
    // the end of the program closes floating docks too, but not so) or the window's dock menu.
    dock->installEventFilter(this);
    // Found by the object name Qt gives the button in its own title bar; a dock with another title
    // bar may have none.
    if (auto* close =
            dock->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton")))
        connect(close, &QAbstractButton::clicked, this, [this] { FItem->setChecked(false); });
    // triggered, not toggled: Qt also toggles this action when the dock is shown or hidden by
    // code, and only a click may change the item.
    connect(dock->toggleViewAction(), &QAction::triggered, FItem, &QAction::setChecked);
    // Floated or docked by a person, or moved to another side.
    connect(dock, &QDockWidget::topLevelChanged, this, [this] {
        // SetFloating raises this flag because the signal arrives inside setFloating; ShowDock
        // settles the size itself afterwards. A person's change instead clears FFloatedHere, so
        // the next opening leaves their choice alone.
        if (FFloating)
            return;
        FFloatedHere = false;
        FGuarded([this] {
            Settle(!FDock->isHidden());
            KeepExtent();
        });
    });
    connect(dock, &QDockWidget::dockLocationChanged, this, [this] {
        FGuarded([this] {
            Settle(!FDock->isHidden());
            KeepExtent();
        });
    });
}

void TToolDock::SetOwnWindow(QSize size)
{
    FOwnWindow = true;
    FOwnSize = size;
}

bool TToolDock::IsOpen() const
{
    return FItem->isChecked();
}

bool TToolDock::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &FWindow && event->type() == QEvent::Show && FPending) {
        // Cleared first, so showing the window again later does not open the dock a second time.
        FPending = false;
        OpenNow();
    } else if (watched == FDock && event->type() == QEvent::Close && event->spontaneous() &&
               FDock->features().testFlag(QDockWidget::DockWidgetClosable)) {
        FItem->setChecked(false);
    }
    return QObject::eventFilter(watched, event);
}

void TToolDock::Toggle(bool open)
{
    if (open && !FWindow.isVisible()) {
        // Opened with the window once it shows: beside it, on its screen.
        FPending = true;
        return;
    }
    // Unchecking before the window has shown also cancels the waiting opening.
    FPending = false;
    if (open) {
        OpenNow();
        return;
    }
    FGuarded([this] {
        if (!FDock)
            return;
        // Hidden first, so the layout no longer needs the dock's room when Settle shrinks the
        // window.
        FDock->hide();
        Settle(false);
        if (OnToggled)
            OnToggled(false);
    });
}

void TToolDock::OpenNow()
{
    FGuarded([this] {
        try {
            if (!FDock && MakeDock)
                SetDock(MakeDock());
            if (FDock)
                ShowDock();
        } catch (...) {
            // Not opened: the item says so.
            const QSignalBlocker quiet(FItem);
            // The blocked signals keep this from running Toggle again. The item stays checked if
            // the dock was already visible when the error came.
            FItem->setChecked(FDock && !FDock->isHidden());
            throw;
        }
        if (OnToggled)
            OnToggled(true);
    });
}

void TToolDock::ShowDock()
{
    // Placed only once; reopened later, it stands where it was left.
    if (FOwnWindow && !FPlaced) {
        PlaceOwnWindow();
    } else if (!FOwnWindow) {
        if (FFloatedHere) {
            // Floated for want of room the last time: docked again where there is room now.
            SetFloating(false);
            FFloatedHere = false;
        }
        if (!FDock->isFloating() &&
            (Maximized() || !RoomToGrow(FWindow.frameGeometry(), Growth(), ScreenAreas())))
            FloatBeside();
    }
    // The window grows before the dock appears, so the other controls are not squeezed; KeepExtent
    // comes last because it does nothing for a hidden dock.
    Settle(true);
    FDock->show();
    KeepExtent();
}

void TToolDock::PlaceOwnWindow()
{
    FPlaced = true;
    const std::vector<QRect> areas = ScreenAreas();
    const QRect beside =
        PlaceBeside(FWindow.frameGeometry(), FOwnSize, Gap, areas, MinimumOwnWindow);
    // The place beside the window supplies whatever the file lacks. If only a width of 50 is
    // stored, the position and height come from beside and the width is raised to 160.
    TStoredPlace place{beside.x(), beside.y(), beside.width(), beside.height()};
    std::int64_t* values[] = {&place.Left, &place.Top, &place.Width, &place.Height};
    for (int i = 0; i < 4; ++i)
        if (FStored[i])
            *values[i] = *FStored[i];
    FDock->setGeometry(PlaceOnAreas(place, MinimumOwnWindow, areas));
}

void TToolDock::SetFloating(bool floating)
{
    FFloating = true;
    FDock->setFloating(floating);
    FFloating = false;
}

void TToolDock::FloatBeside()
{
    SetFloating(true);
    FFloatedHere = true;
    FDock->setGeometry(
        PlaceBeside(FWindow.frameGeometry(), Extent(), Gap, ScreenAreas(), MinimumOwnWindow));
}

QSize TToolDock::Extent() const
{
    // The size hint, not the present size, so the growth does not depend on how the dock was last
    // stretched.
    return FDock->sizeHint().expandedTo(FDock->minimumSize()).boundedTo(FDock->maximumSize());
}

int TToolDock::Separator() const
{
    return FWindow.style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, &FWindow);
}

QSize TToolDock::Growth() const
{
    const Qt::DockWidgetArea area = FWindow.dockWidgetArea(FDock);
    if (area == Qt::NoDockWidgetArea)
        return {0, 0};
    const QSize size = Extent();
    return Across(area) ? QSize(size.width() + Separator(), 0)
                        : QSize(0, size.height() + Separator());
}

bool TToolDock::Maximized() const
{
    return FWindow.isMaximized() || FWindow.isFullScreen();
}

void TToolDock::Settle(bool open)
{
    const QSize needed = open && !FDock->isFloating() ? Growth() : QSize(0, 0);
    // Several signals can report one change; when the growth already fits, the window is left
    // alone.
    if (needed == FGrown)
        return;
    // Old growth is given back and new growth added in one resize. A dock that took 304 across and
    // now needs 154 at the bottom changes the window by -304 and +154.
    QSize change(-FGrown.width(), -FGrown.height());
    FGrown = {0, 0};
    if (Maximized())
        return;  // the window's size is the window manager's
    // Room is judged from the frame without the old growth, as that is given back in any case.
    const QRect frame = FWindow.frameGeometry().adjusted(0, 0, change.width(), change.height());
    if (!needed.isNull() && RoomToGrow(frame, needed, ScreenAreas())) {
        change += needed;
        FGrown = needed;
    }
    if (!change.isNull())
        FWindow.resize(FWindow.size() + change);
}

void TToolDock::KeepExtent()
{
    // The dock takes what the window grew by, whatever size it had before.
    if (FGrown.isNull() || FDock->isHidden())
        return;
    // Growth counts the separator but resizeDocks does not: 304 grown with a separator of 4 leaves
    // the dock 300.
    if (Across(FWindow.dockWidgetArea(FDock)))
        FWindow.resizeDocks({FDock}, {FGrown.width() - Separator()}, Qt::Horizontal);
    else
        FWindow.resizeDocks({FDock}, {FGrown.height() - Separator()}, Qt::Vertical);
}

void TToolDock::LoadSettings(const TIniFile& ini)
{
    if (FOwnWindow)
        for (int i = 0; i < 4; ++i) {
            // A number reads the same whatever the default.
            const std::int32_t a = ini.ReadInteger(FKey.Section, PlaceKeys[i], 0);
            // A missing key gives 0 and then 1, which differ, so the value stays unset; a stored 0
            // gives 0 twice and is kept.
            if (a == ini.ReadInteger(FKey.Section, PlaceKeys[i], 1))
                FStored[i] = a;
        }
    // Last, because checking the item can open the dock at once, and PlaceOwnWindow needs the
    // stored values by then.
    FItem->setChecked(ReadFlag(ini, FKey.Section, FKey.Name, false));
}

void TToolDock::SaveSettings(TIniFile& ini) const
{
    WriteSetting(ini, FKey.Section, FKey.Name, Flag(IsOpen()), Flag(false));
    // FPlaced also means the dock exists. A window never opened this time leaves its stored place
    // untouched.
    if (FOwnWindow && FPlaced && FDock->isFloating()) {
        const QRect place = FDock->geometry();
        const int values[] = {place.x(), place.y(), place.width(), place.height()};
        for (int i = 0; i < 4; ++i)
            ini.WriteInteger(FKey.Section, PlaceKeys[i], values[i]);
    }
}
