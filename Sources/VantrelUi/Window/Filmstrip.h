// The strip under the edit bar: the whole edit at once (thumbnails, sound, beats, selection, markers,
// playhead), and the one gesture that scrubs and selects on it.
#pragma once

#include <Vantrel/Services/FilmFrame.h>
#include <VantrelUi/Window/StripGesture.h>

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

namespace vantrel {

class WenloLook;

// Takes the document's values through setters and sends what the pointer asks for as signals; the window
// connects them directly, so the reel it sets back is current before the next pointer event.
class Filmstrip : public QWidget, private strip::Target {
    Q_OBJECT
public:
    explicit Filmstrip(QWidget* parent = nullptr, WenloLook* look = nullptr);

    void setReel(const VantrelKit::Reel& reel);
    void setFrames(std::vector<FilmFrame> frames);
    void setPeaks(std::vector<float> peaks);
    void setBeats(std::vector<VantrelKit::Micros> beats);
    void setRemote(bool remote);

    const VantrelKit::Reel& reel() const override { return reel_; }
    const strip::Gesture& gesture() const { return gesture_; }

    // The number of sprocket holes in each row at a width.
    static int sprocketCount(double width);

signals:
    void scrubbingChanged(bool scrubbing);
    void pauseRequested();
    void playheadPreviewed(VantrelKit::Micros t);
    void selectionPreviewed(VantrelKit::Micros from, VantrelKit::Micros to);
    void committed(const QString& name, const VantrelKit::Reel& before);
    void jumped(VantrelKit::Micros to);
    void reelAssigned(const VantrelKit::Reel& reel);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // strip::Target, each call turned into a signal.
    const std::vector<VantrelKit::Micros>& beats() const override { return beats_; }
    bool remote() const override { return remote_; }
    void setScrubbing(bool scrubbing) override;
    void pause() override { emit pauseRequested(); }
    void previewPlayhead(VantrelKit::Micros t) override { emit playheadPreviewed(t); }
    void previewSelection(VantrelKit::Micros from, VantrelKit::Micros to) override {
        emit selectionPreviewed(from, to);
    }
    void commit(const std::string& name, const VantrelKit::Reel& before) override {
        emit committed(QString::fromStdString(name), before);
    }
    void jump(VantrelKit::Micros to) override { emit jumped(to); }
    void assignReel(const VantrelKit::Reel& reel) override;

    // The layers under the selection, drawn once for each edit, look and size.
    void paintUnder(QPainter& p, double width, double h, VantrelKit::Micros d);
    void paintThumbnails(QPainter& p, double w, double h);
    void paintWaveform(QPainter& p, double width, double h, VantrelKit::Micros d);
    void paintSprockets(QPainter& p, double width, double h);
    void paintSelection(QPainter& p, double w, double h, VantrelKit::Micros d);
    void paintMarks(QPainter& p, double w, VantrelKit::Micros d);
    void paintPlayhead(QPainter& p, double w, double h, VantrelKit::Micros d);
    QRect playheadRect() const;

    WenloLook& look_;
    VantrelKit::Reel reel_;
    std::vector<FilmFrame> frames_;
    std::vector<float> peaks_;
    std::vector<VantrelKit::Micros> beats_;
    bool remote_ = false;
    bool scrubbing_ = false;
    QPixmap under_;

    strip::Gesture gesture_{*this};
    bool pressed_ = false;
    double startX_ = 0;
};

} // namespace vantrel
