// A top-level widget as the document sees its window: a child of the widget, so it goes with it.
#pragma once

#include <Vantrel/Document/DocumentWindow.h>

#include <QPointer>
#include <QWidget>

namespace vantrel {

class WindowHandle : public DocumentWindow {
    Q_OBJECT

public:
    explicit WindowHandle(QWidget& window);

    QWidget* widget() const { return window_; }

    bool isShown() const override;
    void bringForward() override;
    void park() override;
    bool isListed() const override { return listed_; }
    void setListed(bool listed) override;
    double backingScale() const override;
    void resizeContent(QSize content) override;

signals:
    void listedChanged(bool listed);

private:
    QPointer<QWidget> window_;
    bool listed_ = true;
};

} // namespace vantrel
