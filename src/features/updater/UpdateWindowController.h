#pragma once

#include <functional>
#include <QPointer>
#include <QQuickWindow>

class QQmlContext;
class QQmlEngine;
class QQuickItem;

namespace tb {

class UpdateWindowState;
class UpdateWindowViewModel;

// The update window itself: fixed 480 by 420, title and close button only,
// hosting UpdateWindowView over one state. A close by the user is reported
// once, however often the handlers it fires try to close it again.
class UpdateWindow : public QQuickWindow {
    Q_OBJECT

public:
    UpdateWindow(UpdateWindowState& state, QQmlEngine& engine);
    ~UpdateWindow() override;

    UpdateWindowViewModel* viewModel() const { return viewModel_; }
    QQuickItem* content() const { return content_; }

    static constexpr int contentWidth = 480;
    static constexpr int contentHeight = 420;

    std::function<void()> onCloseRequested;
    std::function<void()> onClosed;

    // Closes without a close request (no handler fires); a window closes once.
    void closeByProgram();
    bool isClosing() const { return closing_; }

protected:
    bool event(QEvent* event) override;

private:
    void finishClose();

    UpdateWindowViewModel* viewModel_ = nullptr;
    QQmlContext* context_ = nullptr;
    QQuickItem* content_ = nullptr;
    bool closing_ = false;
};

// Owns the one update window of a driver or of the preview: builds it on
// demand, brings it forward, turns the user's close into the answer the
// phase calls for, and reports every closing after it has forgotten the
// window. Main thread only.
class UpdateWindowController : public QObject {
    Q_OBJECT

public:
    UpdateWindowController(UpdateWindowState& state, std::function<void()> onWindowClosed = [] {},
                           QObject* parent = nullptr);
    ~UpdateWindowController() override;

    // Builds the window if there is none, then raises and activates it.
    void show();
    // The driver's closing: no handler fires; the closed action runs.
    void closeWindow();
    bool hasWindow() const { return window_ != nullptr; }
    bool isWindowVisible() const;
    UpdateWindow* window() const { return window_; }

    // The title chosen in the active language when a window is built.
    static QString windowTitle();

    // The engine new windows are built in; the shared one by default.
    void setEngine(QQmlEngine* engine) { engine_ = engine; }

private:
    void handleCloseRequest();
    void handleClosed(UpdateWindow* window);

    UpdateWindowState& state_;
    std::function<void()> onWindowClosed_;
    QPointer<UpdateWindow> window_;
    QQmlEngine* engine_ = nullptr;
};

} // namespace tb
