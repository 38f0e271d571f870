// One document described: its facts, the two track switches, the turn line and its markers.
#pragma once

#include <VantrelKit/VantrelKit.h>

#include <QList>
#include <QScrollArea>
#include <QSizeF>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class WenloLook;

// What the description shows, read from the document each time it changes.
struct PropertiesFacts {
    QString title;
    VantrelKit::Reel reel;
    double frameRate = 30;
    QSizeF pictureSize{1280, 720};
    QString videoCodec;
    QString audioCodec;
};

namespace Properties {
// "1280 × 720", or "—" when the width rounds below 2.
QString pictureText(QSizeF size);
// The file names of every medium the reel has used, in order, joined by ", "; "—" for none.
QString fileLine(const VantrelKit::Reel& reel);
// "1 quarter turn clockwise, flipped vertically." or "No turn or flip."
QString turnLine(const VantrelKit::Reel& reel);
// A codec's name, or "—" when there is none.
QString codecText(const QString& codec);
} // namespace Properties

class PropertiesBody : public QScrollArea {
    Q_OBJECT
public:
    explicit PropertiesBody(WenloLook& look, QWidget* parent = nullptr);

    void setFacts(const PropertiesFacts& facts);
    const PropertiesFacts& facts() const { return facts_; }

    // For tests: the value beside a row's label, the switches, the lines, the marker rows.
    QString rowValue(const QString& label) const;
    QCheckBox* videoSwitch() const { return video_; }
    QCheckBox* audioSwitch() const { return audio_; }
    QLabel* turnText() const { return turn_; }
    QLabel* markersHeading() const { return heading_; }
    QLabel* noMarkersHint() const { return hint_; }
    struct MarkRow {
        VantrelKit::Uuid id;
        QPushButton* time;
        QLineEdit* name;
        QPushButton* remove;
    };
    const QList<MarkRow>& markRows() const { return marks_; }

signals:
    // The switches, with the undo name of the change.
    void videoToggled(bool on, const QString& undoName);
    void audioToggled(bool on, const QString& undoName);
    void jumpRequested(VantrelKit::Micros at);
    // On every keystroke, the text as typed.
    void renameRequested(const VantrelKit::Uuid& id, const QString& name);
    void removeRequested(const VantrelKit::Uuid& id);

private:
    void rebuildMarks();
    void paintColours();

    WenloLook& look_;
    PropertiesFacts facts_;
    QList<QPair<QString, QLabel*>> rows_;
    QCheckBox* video_;
    QCheckBox* audio_;
    QLabel* turn_;
    QLabel* heading_;
    QLabel* hint_;
    QVBoxLayout* markColumn_;
    QList<MarkRow> marks_;
};

} // namespace vantrel
