#pragma once
// Inside of the data layer: the Firebird client library, loaded at run time,
// its status objects and owners for its interfaces. Nothing outside
// src/data includes this header.
#include <firebird/Interface.h>

#include <string>
#include <utility>

#include "report/error.h"

namespace sismed::data::fb {

// One loaded client library and the interfaces every call starts from.
struct Client {
    Firebird::IMaster* master = nullptr;
    Firebird::IUtil* util = nullptr;
    Firebird::IProvider* provider = nullptr;
    // fb_interpret: the text of the next message of a status vector.
    ISC_LONG (*interpret)(ISC_SCHAR*, unsigned int, const ISC_STATUS**) = nullptr;
};

// Loads `library` once per process (it is never unloaded: the client keeps
// threads and exit handlers of its own). A bare name is looked for in
// platform::firebirdClientFolders() first. Throws "Unable to Load <library>
// (...)", with the files and folders tried, when the library or its entry
// point cannot be found.
Client& load(const std::string& library);

// Shuts down every loaded client (its attachments must be closed by then):
// its threads stop and its plug-ins unload now, in order, rather than in
// the exit handlers, where they would race the rest of the process going
// down. A client shut down is not loaded again.
void shutdown();

// A status object of `client` wrapped so that every failing call throws
// Firebird::FbException. Reusable: init() clears it after a failure.
class Status {
public:
    explicit Status(Client& client);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::ThrowStatusWrapper* operator&() { return &wrapper_; }
    Firebird::ThrowStatusWrapper* get() { return &wrapper_; }
    void init() { wrapper_.init(); }

private:
    Firebird::IStatus* raw_;
    Firebird::ThrowStatusWrapper wrapper_;
};

// The client's own text for a failed call: the messages fb_interpret gives
// for its errors, one a line.
std::string message(Client& client, const Firebird::IStatus* status);
// True when the first error of `status` is `code`.
bool hasCode(const Firebird::IStatus* status, ISC_STATUS code);
// True when `code` is any of the errors of `status`, first or later.
bool holdsCode(const Firebird::IStatus* status, ISC_STATUS code);
// What the error codes of a failed call's status say went wrong. An attach
// (`attaching`): LoginRejected, DatabaseNotFound (the file could not be
// opened) or ServerUnreachable (the network failed on the way to the
// server); a call on an attachment in use: ConnectionLost when the link or
// the attachment went. ErrorCause::None for everything else.
ErrorCause causeOf(const Firebird::IStatus* status, bool attaching);
// The error the operator reads for a failed call on an attachment in use,
// with its cause.
Error toError(Client& client, const Firebird::FbException& e);

// Owner of one interface: releases (or disposes) it unless a successful close, commit or
// detach has already done so (forget()).
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept
    {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset(T* p = nullptr)
    {
        if (p_) {
            if constexpr (requires(T* t) { t->release(); })
                p_->release();
            else
                p_->dispose();
        }
        p_ = p;
    }
    // The interface is gone already (released by a successful close,
    // commit or detach): drop the pointer without releasing it.
    void forget() { p_ = nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace sismed::data::fb
