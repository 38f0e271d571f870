// The one properties window of the application: the active document described, or a placeholder.
#pragma once

#include <VantrelUi/Window/PropertiesBody.h>

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace vantrel {

class Bench;
class PlayerModel;

class PropertiesWindow : public QWidget {
    Q_OBJECT
public:
    explicit PropertiesWindow(WenloLook& look, QWidget* parent = nullptr);

    // Describes a document; another document than the one shown gets a new body, so nothing typed into
    // the old one's fields carries over.
    void showDocument(const VantrelKit::Uuid& id, const PropertiesFacts& facts);
    // "Open a movie to see it here."
    void showNothing();
    // Describes the bench's active document from now on, following it from window to window, and sends the
    // changes asked for here to it.
    void follow(Bench& bench);
    // The facts of a document as the window shows them.
    static PropertiesFacts factsOf(const PlayerModel& model);

    // The body shown, or none with the placeholder.
    PropertiesBody* body() const { return body_; }
    QLabel* placeholder() const { return placeholder_; }
    const std::optional<VantrelKit::Uuid>& documentID() const { return shown_; }

signals:
    // The body's intents, for the document shown.
    void videoToggled(bool on, const QString& undoName);
    void audioToggled(bool on, const QString& undoName);
    void jumpRequested(VantrelKit::Micros at);
    void renameRequested(const VantrelKit::Uuid& id, const QString& name);
    void removeRequested(const VantrelKit::Uuid& id);

private:
    void track(PlayerModel* model);
    void refresh();

    WenloLook& look_;
    QPointer<PlayerModel> model_;
    QList<QMetaObject::Connection> watching_;
    QStackedLayout* stack_;
    QLabel* placeholder_;
    PropertiesBody* body_ = nullptr;
    std::optional<VantrelKit::Uuid> shown_;
};

} // namespace vantrel
