#pragma once
// One dock the window adds and its checkable item: checking the item opens the dock and
// unchecking closes it; the dock's own close button, the window manager's close and the
// window's dock menu uncheck the item. Whether it is open is kept in the settings file.
//
// Opening a dock never squeezes the designed controls: where the screen has room the window
// grows by the dock's extent and gives it back when the dock closes or floats; elsewhere the
// dock opens as a window of its own beside the main window. A dock made a window of its own
// keeps its place in its section, moved onto a present screen when read.
#include "ScreenPlace.h"

#include <QObject>
#include <QSize>

#include <functional>
#include <optional>

class QAction;
class QDockWidget;
class QMainWindow;
class TIniFile;

class TToolDock : public QObject {
public:
    // Where the settings file keeps whether the dock is open.
    struct TKey {
        const char* Section;
        const char* Name;
    };
    // The smallest window of its own that a stored place gives.
    static constexpr QSize MinimumOwnWindow{160, 120};
    // Between the main window and a dock opened beside it.
    static constexpr int Gap = 16;

    using TGuard = std::function<void(const std::function<void()>& action)>;

    // item (already in its menu) becomes checkable; the dock goes into area of window.
    // guarded runs what the item starts, showing its errors.
    TToolDock(QMainWindow& window, QAction* item, Qt::DockWidgetArea area, TKey visible,
              TGuard guarded);

    // The dock, made by its owner now, or by MakeDock when it first opens; added to the
    // window here unless it is already. A dock checked before the window shows opens with it.
    void SetDock(QDockWidget* dock);
    std::function<QDockWidget*()> MakeDock;
    // Always a window of its own, of this size until its place is stored in the left, top,
    // width and height of its section.
    void SetOwnWindow(QSize size);
    // After the dock opened or closed by its item.
    std::function<void(bool open)> OnToggled;

    QDockWidget* Dock() const { return FDock; }
    QAction* Item() const { return FItem; }
    bool IsOpen() const;

    void LoadSettings(const TIniFile& ini);
    // Writes what a person changed: an item never checked leaves the settings file as it was.
    void SaveSettings(TIniFile& ini) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toggle(bool open);
    void OpenNow();
    void ShowDock();
    void PlaceOwnWindow();
    void SetFloating(bool floating);
    void FloatBeside();
    // Grows the window by what the dock takes docked and open, or gives back what it grew.
    void Settle(bool open);
    void KeepExtent();
    QSize Extent() const;  // the dock's size hint within its limits
    int Separator() const;
    QSize Growth() const;
    bool Maximized() const;

    QMainWindow& FWindow;
    QAction* FItem;
    Qt::DockWidgetArea FArea;
    TKey FKey;
    TGuard FGuarded;
    QDockWidget* FDock = nullptr;
    bool FOwnWindow = false;
    QSize FOwnSize;
    bool FPending = false;      // checked before the window showed
    bool FPlaced = false;       // a window of its own was placed once
    bool FFloatedHere = false;  // floated for want of room, not by a person
    bool FFloating = false;     // this is floating the dock
    QSize FGrown{0, 0};         // what the window grew by for the dock
    // The stored place of a window of its own, each value where the file holds a number.
    std::optional<std::int64_t> FStored[4];
};
