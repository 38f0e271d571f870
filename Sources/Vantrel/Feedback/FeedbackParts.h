// The parts of the application a note can be about, in the order the form lists them.
#pragma once

#include <array>

namespace vantrel::FeedbackParts {

struct Area {
    const char* id;
    const char* name;
};

inline constexpr std::array<Area, 8> all{{{"picture", "The picture"},
                                          {"controller", "The controller"},
                                          {"edit", "Cut, copy, and paste"},
                                          {"pull", "Pull"},
                                          {"push", "Push"},
                                          {"post", "Post"},
                                          {"export", "Export"},
                                          {"chapters", "Chapters"}}};

// The whole application (id "") and, for feature requests only, something it does not do yet.
inline constexpr Area whole{"", "Halvorin as a whole"};
inline constexpr Area somethingNew{"new", "Something new"};

} // namespace vantrel::FeedbackParts
