// What a pointer does on the filmstrip, without widgets: times under points, snapping, and the one gesture
// that scrubs, selects, moves a selection's edge or clears it.
#pragma once

#include <VantrelKit/Reel.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::strip {

using VantrelKit::Micros;
using VantrelKit::Reel;

// The time under x on a strip `width` wide showing `duration`: clamped to the strip, half away from zero.
Micros time(double x, double width, Micros duration);
// Whether two times lie within 8 points of each other on the strip.
bool near(Micros a, Micros b, double width, Micros duration);
// The time moved to the nearest mark, beat, start or end within 8 points; the first of equally near wins.
Micros snap(Micros t, double width, const Reel& reel, const std::vector<Micros>& beats);
// The x of a time; 0 for an empty reel.
double xOf(Micros t, double width, Micros duration);

// The document as the gesture sees it.
class Target {
public:
    virtual ~Target() = default;
    virtual const Reel& reel() const = 0;
    virtual const std::vector<Micros>& beats() const = 0;
    virtual bool remote() const = 0;
    virtual void setScrubbing(bool scrubbing) = 0;
    virtual void pause() = 0;
    virtual void previewPlayhead(Micros t) = 0;
    virtual void previewSelection(Micros from, Micros to) = 0;
    virtual void commit(const std::string& name, const Reel& before) = 0;
    virtual void jump(Micros to) = 0;
    // Puts a reel back as it is: no undo, no rebuild.
    virtual void assignReel(const Reel& reel) = 0;
};

enum class DragKind { playhead, range, start, end };

// Between gestures it is idle. A gesture is the pointer's changes (the first one included) then one end, or
// a cancel when something else took the pointer away.
class Gesture {
public:
    explicit Gesture(Target& target) : target_(target) {}

    void change(double startX, double x, double width);
    void end(double startX, double endX, double width, bool shift);
    // A gesture that will never end: the reel goes back as it was before it, without an undo step.
    void cancel();

    bool active() const { return before_.has_value(); }
    std::optional<DragKind> drag() const { return drag_; }
    Micros anchor() const { return anchor_; }
    Micros fixed() const { return fixed_; }

private:
    // Whether the document still holds the edit the gesture began on (only selection and playhead moved).
    bool sameEdit() const;
    void cleanUp();

    Target& target_;
    std::optional<Reel> before_;
    Micros anchor_ = 0;
    Micros fixed_ = 0;
    std::optional<DragKind> drag_;
};

} // namespace vantrel::strip
