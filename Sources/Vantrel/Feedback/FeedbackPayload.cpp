/*
 * Turns a note into JSON text and back. For writing, toJson() builds one object and dumped()
 * prints it, compact for requestJson() and indented for previewJson(); unset optional parts are
 * left out, not written as null. Reading is strict: fromJson() gives up the whole note when a
 * required member is missing or has the wrong type.
 */
#include <Vantrel/Feedback/FeedbackPayload.h>

#include <nlohmann/json.hpp>

namespace vantrel {

namespace {

using json = nlohmann::json; // std::map underneath: keys come out sorted bytewise at every level

std::string text(const QString& s) {
    return s.toStdString();
}

json toJson(const FeedbackPayload::Crash& c) {
    // Made an array from the start: a default json value is null, and without frames it would be
    // written so, which fromJson() refuses.
    json frames = json::array();
    for (const QString& f : c.frames)
        frames.push_back(text(f));
    return {{"time", text(c.time)},
            {"appVersion", text(c.appVersion)},
            {"exception", text(c.exception)},
            {"frames", frames}};
}

json toJson(const FeedbackPayload& p) {
    // nlohmann turns a list of pairs that each begin with a string into an object, so the nested
    // braces become nested objects.
    json note = {{"schema", p.schema},
                 {"id", text(p.id)},
                 {"type", text(rawValue(p.type))},
                 {"title", text(p.title)},
                 {"description", text(p.description)},
                 {"app",
                  {{"name", text(p.app.name)},
                   {"version", text(p.app.version)},
                   {"build", text(p.app.build)},
                   {"bundleId", text(p.app.bundleId)}}},
                 {"createdAt", text(p.createdAt)}};
    if (p.email)
        note["email"] = text(*p.email);
    if (p.system) {
        const auto& s = *p.system;
        note["system"] = {{"macos", text(s.macos)},   {"model", text(s.model)},
                          {"arch", text(s.arch)},     {"memoryGB", s.memoryGB},
                          {"locale", text(s.locale)}, {"language", text(s.language)}};
    }
    if (p.diagnostics) {
        json d = {{"options", text(p.diagnostics->options)}};
        if (p.diagnostics->crash)
            d["crash"] = toJson(*p.diagnostics->crash);
        note["diagnostics"] = d;
    }
    if (p.area)
        note["area"] = text(*p.area);
    return note;
}

// '/' can only stand inside strings of the dump, so escaping every one of them is exact.
std::string escapedSlashes(const std::string& dump) {
    // The 8 extra bytes are only a head start, as the string grows when needed. "a/b" becomes
    // "a\/b", which a JSON parser reads as "a/b" again.
    std::string out;
    out.reserve(dump.size() + 8);
    for (char c : dump) {
        if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

std::optional<std::string> dumped(const FeedbackPayload& p, int indent) {
    // dump() throws on a string that is not valid UTF-8; the two callers turn the missing result
    // into an empty text.
    try {
        return escapedSlashes(toJson(p).dump(indent));
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// A member of the wrong type counts as missing; the check comes first because get() would throw on
// it.
std::optional<QString> str(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Only numbers written as integers pass: 16 is taken, 16.0 and "16" are not.
std::optional<qint64> integer(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

// The pointer leads into the given object and is valid only as long as that lives.
const json* object(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_object() ? &*it : nullptr;
}

// Leaves the target alone when there is no value. The bool result lets fromJson() chain its reads
// with || and stop at the first one that fails.
template <class T> bool take(std::optional<T> value, T& into) {
    if (!value)
        return false;
    into = *value;
    return true;
}

} // namespace

QByteArray FeedbackPayload::requestJson() const {
    // An indent of -1 makes dump() put everything on one line.
    const auto d = dumped(*this, -1);
    return d ? QByteArray::fromStdString(*d) : QByteArray();
}

QString FeedbackPayload::previewJson() const {
    const auto d = dumped(*this, 2);
    return d ? QString::fromStdString(*d) : QString();
}

std::optional<FeedbackPayload> FeedbackPayload::fromJson(const QByteArray& bytes) {
    // The last argument turns exceptions off: malformed text gives a discarded value, tested next.
    const json o = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (o.is_discarded() || !o.is_object())
        return std::nullopt;
    FeedbackPayload p;
    qint64 schema = 0;
    QString type;
    const json* app = object(o, "app");
    if (!take(integer(o, "schema"), schema) || !take(str(o, "id"), p.id) || !take(str(o, "type"), type) ||
        !take(str(o, "title"), p.title) || !take(str(o, "description"), p.description) ||
        !take(str(o, "createdAt"), p.createdAt) || !app)
        return std::nullopt;
    p.schema = int(schema);
    const auto kind = feedbackKindFromRawValue(type);
    if (!kind)
        return std::nullopt;
    p.type = *kind;
    if (!take(str(*app, "name"), p.app.name) || !take(str(*app, "version"), p.app.version) ||
        !take(str(*app, "build"), p.app.build) || !take(str(*app, "bundleId"), p.app.bundleId))
        return std::nullopt;
    // These two never reject a note: absent or of the wrong type, they are simply left unset.
    p.email = str(o, "email");
    p.area = str(o, "area");
    // Leaving the member out is fine, but one that is there must be complete: "system": null
    // rejects the note. The diagnostics and their crash follow the same rule.
    if (o.contains("system")) {
        const json* s = object(o, "system");
        System system;
        if (!s || !take(str(*s, "macos"), system.macos) || !take(str(*s, "model"), system.model) ||
            !take(str(*s, "arch"), system.arch) || !take(integer(*s, "memoryGB"), system.memoryGB) ||
            !take(str(*s, "locale"), system.locale) || !take(str(*s, "language"), system.language))
            return std::nullopt;
        p.system = system;
    }
    if (o.contains("diagnostics")) {
        const json* d = object(o, "diagnostics");
        Diagnostics diagnostics;
        if (!d || !take(str(*d, "options"), diagnostics.options))
            return std::nullopt;
        if (d->contains("crash")) {
            const json* c = object(*d, "crash");
            Crash crash;
            // The null test must come first, as the later ones follow the pointer, and contains()
            // must precede at(), which throws on a missing key.
            if (!c || !take(str(*c, "time"), crash.time) || !take(str(*c, "appVersion"), crash.appVersion) ||
                !take(str(*c, "exception"), crash.exception) || !c->contains("frames") ||
                !c->at("frames").is_array())
                return std::nullopt;
            // An empty array is accepted; a single frame that is not a string rejects the whole
            // note.
            for (const json& f : c->at("frames")) {
                if (!f.is_string())
                    return std::nullopt;
                crash.frames.append(QString::fromStdString(f.get<std::string>()));
            }
            diagnostics.crash = crash;
        }
        p.diagnostics = diagnostics;
    }
    return p;
}

} // namespace vantrel
