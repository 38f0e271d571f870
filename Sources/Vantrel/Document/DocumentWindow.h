// What a document needs of the window that shows it, without knowing widgets: the widgets layer gives one
// handle per window, owned by (a child of) the window, so the document's weak pointer clears when it goes.
#pragma once

#include <QObject>
#include <QSize>

namespace vantrel {

class DocumentWindow : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Shown on screen: visible and not minimised.
    virtual bool isShown() const = 0;
    // Lists the window in the Window menu again, shows it, raises it and activates the application.
    virtual void bringForward() = 0;
    // Hides the window without closing it and leaves it out of the Window menu.
    virtual void park() = 0;
    // Whether the Window menu lists the window among the open ones.
    virtual bool isListed() const = 0;
    virtual void setListed(bool listed) = 0;
    // Device pixels per logical pixel of the screen the window is on.
    virtual double backingScale() const = 0;
    // Makes the window's content area this size, keeping its origin.
    virtual void resizeContent(QSize content) = 0;
};

} // namespace vantrel
