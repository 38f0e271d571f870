// Which part of the edit a short shows: the selection, or the start, at most `seconds` long.
#pragma once

#include <VantrelKit/Reel.h>

#include <optional>

namespace vantrel {

// A fresh reel of just that span (turns, flips and track switches kept); nothing for an empty span.
std::optional<VantrelKit::Reel> shortSpan(const VantrelKit::Reel& reel, int seconds);

} // namespace vantrel
