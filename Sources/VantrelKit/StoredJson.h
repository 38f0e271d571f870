// nlohmann-json hooks for the stored form of a reel, for files that hold a reel among other keys.
// from_json throws StoredFormError; to_json throws it for a path or name that is not valid UTF-8.
#pragma once

#include <VantrelKit/VantrelKit.h>

#include <nlohmann/json.hpp>

namespace VantrelKit {

void to_json(nlohmann::json& j, const Uuid& value);
void from_json(const nlohmann::json& j, Uuid& value);
void to_json(nlohmann::json& j, const Media& value);
void from_json(const nlohmann::json& j, Media& value);
void to_json(nlohmann::json& j, const Piece& value);
void from_json(const nlohmann::json& j, Piece& value);
void to_json(nlohmann::json& j, const Mark& value);
void from_json(const nlohmann::json& j, Mark& value);
void to_json(nlohmann::json& j, const Selection& value);
void from_json(const nlohmann::json& j, Selection& value);
void to_json(nlohmann::json& j, const Reel& value);
void from_json(const nlohmann::json& j, Reel& value);
void to_json(nlohmann::json& j, const Readout& value);
void from_json(const nlohmann::json& j, Readout& value);

} // namespace VantrelKit
