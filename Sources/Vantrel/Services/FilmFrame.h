// One thumbnail of the filmstrip.
#pragma once

#include <VantrelKit/Uuid.h>

#include <QImage>

namespace vantrel {

// A new load makes new frames with new identifiers; the list order is the only link to the timeline.
struct FilmFrame {
    VantrelKit::Uuid id;
    QImage image; // plain pixels: made on a worker, shown on the main thread
};

} // namespace vantrel
