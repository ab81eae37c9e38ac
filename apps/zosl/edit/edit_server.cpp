/*
 * Wires an httplib server to an EditSession and a Preview. The constructor registers the guards
 * first: body limit, worker pool, default headers, token check, and JSON error and exception
 * pages. It then registers the built-in page assets, the read routes and the POST command routes.
 * bind() picks a loopback port and serve() blocks until stop(). Command handlers parse a JSON body
 * and pull typed members with helpers that write the 400 answer themselves. They call one session
 * method and turn its Outcome into a JSON reply that carries the session's revision.
 */
#include "apps/zosl/edit/edit_server.h"

#include "apps/zosl/edit/edit_session.h"
#include "apps/zosl/edit/preview.h"
#include "apps/zosl/edit/web_assets.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace zosl::edit {

using nlohmann::json;

namespace {

// The header is preferred, and the token query parameter is used only when the header is absent.
constexpr const char* kTokenHeader = "X-Zosl-Token";
// Upper bound for a client's wait parameter. Larger values are clamped to it, so one frame request
// holds a worker for at most ten seconds.
constexpr int kLongestFrameWaitMs = 10000;
// How long a frame request waits when it does not say.
constexpr int kDefaultFrameWaitMs = 2000;

void answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    answer(res, status, {{"error", message}});
}

// Maps session outcomes to HTTP codes. Failed becomes 422: the request was well formed, but the
// operation did not succeed. Any value outside the enum falls through to 500.
int statusOf(Outcome::Status s) {
    switch (s) {
    case Outcome::Status::Ok:
        return 200;
    case Outcome::Status::BadRequest:
        return 400;
    case Outcome::Status::Forbidden:
        return 403;
    case Outcome::Status::NotFound:
        return 404;
    case Outcome::Status::Failed:
        return 422;
    }
    return 500;
}

// The request's JSON object, or nothing with the answer already given.
std::optional<json> bodyOf(const httplib::Request& req, httplib::Response& res) {
    // Parsing with exceptions off gives a discarded value on malformed JSON instead of throwing.
    // Arrays and scalars are refused too.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(res, 400, "the request body must be a JSON object");
        return std::nullopt;
    }
    return body;
}

// A string member, or nothing with the answer already given.
std::optional<std::string> stringMember(const json& body, const char* key, httplib::Response& res) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        refuse(res, 400, std::string("'") + key + "' must be given as text");
        return std::nullopt;
    }
    return it->get<std::string>();
}

std::optional<int> intMember(const json& body, const char* key, httplib::Response& res) {
    auto it = body.find(key);
    // Only integer JSON numbers pass, so 3.0 or "3" is refused.
    if (it == body.end() || !it->is_number_integer()) {
        refuse(res, 400, std::string("'") + key + "' must be given as a whole number");
        return std::nullopt;
    }
    return it->get<int>();
}

} // namespace

// Holds the HTTP server and references to the session and preview, which must outlive the
// EditServer.
struct EditServer::Impl {
    httplib::Server http;
    EditSession& session;
    Preview& preview;

    Impl(EditSession& s, Preview& p) : session(s), preview(p) {}

    // The revision is read after the operation, so it includes the change just made. On failure
    // the message appears both as message and as error.
    void reply(httplib::Response& res, const Outcome& outcome) {
        json body = {{"ok", outcome.succeeded()}, {"message", outcome.message}, {"revision", session.revision()}};
        if (!outcome.succeeded())
            body["error"] = outcome.message;
        answer(res, statusOf(outcome.status), body);
    }

    void routes(const AccessToken& token);
    void guards(const AccessToken& token);
    void pageRoutes();
    void readRoutes();
    void commandRoutes();
    void serveFrame(const httplib::Request& req, httplib::Response& res);
    void menu(const json& body, httplib::Response& res);

    // A POST route whose body is a JSON object; anything else is refused
    // before `handle` runs.
    template <class Handler>
    void postJson(const char* path, Handler handle) {
        // The handler is copied into the route lambda, so what it captures (here this) must stay
        // valid while the server runs.
        http.Post(path, [handle](const httplib::Request& req, httplib::Response& res) {
            if (auto body = bodyOf(req, res))
                handle(*body, res);
        });
    }
};

// All routing is set up here, before bind() and serve(). The pre-routing token check runs before
// every route, whatever order the routes were registered in.
void EditServer::Impl::routes(const AccessToken& token) {
    guards(token);
    pageRoutes();
    readRoutes();
    commandRoutes();
}

// Limits, headers, the access token and error pages every request goes through.
void EditServer::Impl::guards(const AccessToken& token) {
    // httplib refuses larger bodies with 413, which the error handler below turns into a JSON
    // message. 2 << 20 is 2 MiB.
    http.set_payload_max_length(kLargestBody);
    // Long polls for frames hold a worker each; leave room for the rest.
    http.new_task_queue = [] { return new httplib::ThreadPool(16); };
    http.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"}});

    // The lambda keeps a reference to the token, which is EditServer::token_. A matching token
    // lets routing continue (Unhandled). Anything else ends with 401, worded differently when no
    // token was offered at all.
    http.set_pre_routing_handler([&token](const httplib::Request& req, httplib::Response& res) {
        const std::string offered =
            req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
        if (token.matches(offered))
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(res, 401, offered.empty() ? "this editor needs its access token (printed when it started)"
                                         : "wrong access token");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Runs for error statuses. A body already set by refuse() is kept, and only the bare statuses
    // httplib produces get a JSON message.
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (res.status == 413)
            refuse(res, 413, "the request body is larger than this editor takes");
        else if (res.status == 404)
            refuse(res, 404, "no such page or command");
        else
            refuse(res, res.status, "bad request");
    });
    // An exception that escapes a handler becomes a 500 whose error is the exception's what()
    // text, or 'internal error' for exceptions not derived from std::exception.
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "internal error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        refuse(res, 500, what);
    });
}

// The page and its script and style, from the assets built in.
void EditServer::Impl::pageRoutes() {
    auto serveAsset = [](const httplib::Request& req, httplib::Response& res) {
        // '/' is looked up as '/index.html'. Each asset's text is copied so that the index page
        // can be rewritten per request.
        const WebAsset* asset = findWebAsset(req.path == "/" ? "/index.html" : req.path);
        if (!asset)
            return refuse(res, 404, "no such page");
        std::string data(asset->data);
        if (asset->path == "/index.html") {
            // The page's own assets carry the token in their URLs.
            const std::string token = req.get_param_value("token");
            // Each '__TOKEN__' placeholder (9 characters) is replaced by the query's token. A
            // request that sent the token only in the header gets empty text there.
            for (size_t at = data.find("__TOKEN__"); at != std::string::npos; at = data.find("__TOKEN__", at))
                data.replace(at, 9, token);
            // The page gets a strict content security policy: only its own scripts, styles and
            // connections, images also from data and blob URLs, and no framing.
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
                           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        }
        res.set_content(data, std::string(asset->contentType).c_str());
    };
    http.Get("/", serveAsset);
    http.Get("/index.html", serveAsset);
    http.Get("/app.js", serveAsset);
    http.Get("/app.css", serveAsset);
}

// What the page reads: the dialog model, preview frames, statistics, sources.
void EditServer::Impl::readRoutes() {
    http.Get("/api/model", [this](const httplib::Request&, httplib::Response& res) { answer(res, 200, session.model()); });

    http.Get("/api/frame", [this](const httplib::Request& req, httplib::Response& res) { serveFrame(req, res); });

    http.Get("/api/stats", [this](const httplib::Request&, httplib::Response& res) {
        const PreviewStats s = preview.stats();
        answer(res, 200,
               {{"changes", s.changes},
                {"last_latency_ms", s.lastLatencyMs},
                {"mean_latency_ms", s.meanLatencyMs},
                {"max_latency_ms", s.maxLatencyMs},
                {"refinement_passes", s.refinementPasses},
                {"mean_refinement_pass_ms", s.meanRefinementPassMs},
                {"cancelled_passes", s.cancelledPasses},
                {"revision", session.revision()}});
    });

    // The session checks the path against its readable folders. A refusal or a missing file
    // becomes a JSON error; success returns plain UTF-8 text.
    http.Get("/api/file", [this](const httplib::Request& req, httplib::Response& res) {
        std::string text;
        const Outcome outcome = session.readSource(req.get_param_value("path"), text);
        if (!outcome.succeeded())
            return reply(res, outcome);
        res.set_content(text, "text/plain; charset=utf-8");
    });
}

// What the page changes; each answers with the outcome and the model's revision.
void EditServer::Impl::commandRoutes() {
    // A 'map' member takes precedence over 'value', so a body with both wires a map and ignores
    // the value.
    postJson("/api/tweak", [this](const json& body, httplib::Response& res) {
        auto name = stringMember(body, "name", res);
        if (!name)
            return;
        if (body.contains("map"))
            return reply(res, session.setMapOnTweak(*name, body["map"]));
        if (!body.contains("value"))
            return refuse(res, 400, "'value' (or 'map') must be given");
        reply(res, session.setTweak(*name, body["value"]));
    });

    postJson("/api/preset", [this](const json& body, httplib::Response& res) {
        auto name = stringMember(body, "name", res);
        // The index is read only when the name passed, so at most one 400 answer is written.
        auto index = name ? intMember(body, "index", res) : std::nullopt;
        if (index)
            reply(res, session.choosePreset(*name, *index));
    });

    postJson("/api/general", [this](const json& body, httplib::Response& res) {
        auto name = stringMember(body, "name", res);
        if (!name)
            return;
        if (!body.contains("value"))
            return refuse(res, 400, "'value' must be given");
        reply(res, session.setGeneral(*name, body["value"]));
    });

    postJson("/api/compile", [this](const json& body, httplib::Response& res) {
        if (auto source = stringMember(body, "source", res))
            reply(res, session.compile(*source));
    });

    // 'on' must be a JSON boolean; 1 or "true" are refused.
    postJson("/api/quick_shader", [this](const json& body, httplib::Response& res) {
        auto on = body.find("on");
        if (on == body.end() || !on->is_boolean())
            return refuse(res, 400, "'on' must be true or false");
        reply(res, session.setQuickShader(on->get<bool>()));
    });

    postJson("/api/menu", [this](const json& body, httplib::Response& res) { menu(body, res); });
}

// A long poll: the first frame after `after`, or 204 when none came within `wait` ms.
void EditServer::Impl::serveFrame(const httplib::Request& req, httplib::Response& res) {
    // Missing parameters leave after at 0 and the wait at the two-second default.
    uint64_t after = 0;
    int waitMs = kDefaultFrameWaitMs;
    // stoull and stoi throw on text or on out-of-range numbers, and both cases are answered with
    // 400. A wait of 60000 becomes 10000, and -5 becomes 0.
    try {
        if (req.has_param("after"))
            after = std::stoull(req.get_param_value("after"));
        if (req.has_param("wait"))
            waitMs = std::clamp(std::stoi(req.get_param_value("wait")), 0, kLongestFrameWaitMs);
    } catch (const std::exception&) {
        return refuse(res, 400, "'after' and 'wait' are whole numbers");
    }
    // Blocks this worker until a frame newer than `after` arrives or the wait runs out.
    auto frame = preview.waitFrame(after, std::chrono::milliseconds(waitMs));
    if (!frame) {
        res.status = 204;
        return;
    }
    // Frame metadata travels in headers, so the body can be the bare pixel bytes.
    res.set_header("X-Frame-Sequence", std::to_string(frame->sequence));
    res.set_header("X-Frame-Revision", std::to_string(frame->revision));
    res.set_header("X-Frame-Pass", std::to_string(frame->pass));
    res.set_header("X-Frame-Samples", std::to_string(frame->samples));
    res.set_header("X-Frame-Width", std::to_string(frame->width));
    res.set_header("X-Frame-Height", std::to_string(frame->height));
    res.set_header("X-Frame-Latency-Ms", std::to_string(frame->latencyMs));
    res.set_header("X-Frame-Pass-Ms", std::to_string(frame->passMs));
    // Read now, the model revision may be newer than the frame's own revision, since the session's
    // revision only rises.
    res.set_header("X-Model-Revision", std::to_string(session.revision()));
    if (!frame->note.empty())
        res.set_header("X-Frame-Note", frame->note);
    res.set_content(std::string(frame->rgba.begin(), frame->rgba.end()), "application/octet-stream");
}

void EditServer::Impl::menu(const json& body, httplib::Response& res) {
    auto command = stringMember(body, "command", res);
    if (!command)
        return;
    const std::string& c = *command;
    // reload keeps the current parameter values and reset discards them; both go through the
    // session's checked reload.
    if (c == "reload")
        return reply(res, session.reload(true));
    if (c == "reset")
        return reply(res, session.reload(false));
    if (c == "clear")
        return reply(res, session.clear());
    if (c == "clear_history")
        return reply(res, session.clearRecent());
    if (c == "recent") {
        auto index = intMember(body, "index", res);
        if (index)
            reply(res, session.openRecent(*index));
        return;
    }
    // These four commands all need a path, which is checked for type once before dispatch. The
    // session then checks it against its folders.
    if (c == "open" || c == "save_object_code" || c == "export" || c == "save_scene") {
        auto path = stringMember(body, "path", res);
        if (!path)
            return;
        if (c == "open")
            return reply(res, session.open(*path));
        if (c == "save_object_code")
            return reply(res, session.saveObjectCode(*path));
        if (c == "export")
            return reply(res, session.exportSource(*path));
        return reply(res, session.saveScene(*path));
    }
    refuse(res, 400,
           "unknown command '" + c +
               "' (known: reload, reset, clear, recent, clear_history, open, save_object_code, export, save_scene)");
}

// routes() runs in the body, after token_ is initialised, because the token guard keeps a
// reference to token_.
EditServer::EditServer(EditSession& session, Preview& preview, AccessToken token)
    : impl_(std::make_unique<Impl>(session, preview)), token_(std::move(token)) {
    impl_->routes(token_);
}

EditServer::~EditServer() = default;

// bind_to_any_port returns the chosen port or -1. bind_to_port only reports success, so the
// requested port is stored when it succeeds. url() uses the stored port, so bind must come first.
int EditServer::bind(int port) {
    // The loopback address only: the editor reads and writes files for
    // whoever holds the token, which must never be reachable from elsewhere.
    if (port == 0)
        port_ = impl_->http.bind_to_any_port("127.0.0.1");
    else
        port_ = impl_->http.bind_to_port("127.0.0.1", port) ? port : -1;
    return port_;
}

void EditServer::serve() { impl_->http.listen_after_bind(); }

void EditServer::stop() { impl_->http.stop(); }

std::string EditServer::url() const {
    // The token goes in as a query parameter, so opening this URL passes the guard and fills the
    // page's placeholders.
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_.value();
}

} // namespace zosl::edit
