/*
 * Turns an error's kind and payload into the sentence shown to the user. The payload is a name for
 * unreadable and noPreset, the whole sentence for exportFailed, and unused otherwise.
 */
#include <Vantrel/Services/PlayerError.h>

namespace vantrel {

std::string PlayerError::errorDescription() const {
    switch (kind_) {
    case Kind::unreadable:
        return "Could not open " + payload_ + ".";
    case Kind::exportFailed:
        return payload_;
    case Kind::noPreset:
        return payload_ + " is not available for this movie.";
    case Kind::empty:
        return "Open a movie first.";
    case Kind::wouldOverwrite:
        return "That file is a movie Halvorin has open. Choose another name.";
    case Kind::stream:
        return "A stream can play. Save a file before cutting it.";
    }
    return {};
}

} // namespace vantrel
