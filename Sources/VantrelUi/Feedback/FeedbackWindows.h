// The feedback windows: at most one per kind, brought forward when asked for again.
#pragma once

#include <Vantrel/Feedback/FeedbackKind.h>

namespace vantrel {

class FeedbackView;

namespace FeedbackWindows {

// Shows the window of this kind, making it first when there is none; closing it deletes it.
FeedbackView* open(FeedbackKind kind = FeedbackKind::bug);
// The open window of this kind, or nullptr.
FeedbackView* find(FeedbackKind kind);

} // namespace FeedbackWindows

} // namespace vantrel
