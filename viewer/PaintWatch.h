#pragma once
// Calls back each time a widget is about to paint; the watch goes with the widget, or before
// it when deleted.
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

class TPaintWatch : public QObject {
public:
    TPaintWatch(QWidget* watched, std::function<void()> onPaint)
        : QObject(watched), FOnPaint(std::move(onPaint))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            FOnPaint();
        return false;
    }

private:
    std::function<void()> FOnPaint;
};
