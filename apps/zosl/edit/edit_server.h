#pragma once
// The editor's HTTP server: one page and a small JSON interface over the
// edit session, on the loopback address only. Every request must carry the
// access token (the X-Zosl-Token header, or a token query parameter for the
// page and its assets); request bodies are limited in size.
#include "apps/zosl/edit/access.h"

#include <memory>
#include <string>

namespace zosl::edit {

class EditSession;
class Preview;

class EditServer {
public:
    static constexpr size_t kLargestBody = 2 << 20;

    EditServer(EditSession& session, Preview& preview, AccessToken token);
    ~EditServer();
    EditServer(const EditServer&) = delete;
    EditServer& operator=(const EditServer&) = delete;

    // Binds 127.0.0.1 at `port` (0: any free port); the port bound, or -1.
    int bind(int port);
    // Serves until stop() is called from another thread.
    void serve();
    void stop();

    std::string url() const;
    const AccessToken& token() const { return token_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    AccessToken token_;
    int port_ = -1;
};

} // namespace zosl::edit
