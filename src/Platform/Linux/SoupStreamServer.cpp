/*
 * Serves HTTP requests and long-lived event streams on the loopback address from one thread with
 * its own GLib main context. The constructor starts that thread, waits until setUp() has bound the
 * port, then subscribes to the feed. Accepted sockets are counted in onIncoming() before libsoup
 * gets them, and onRequest() answers from the routes or adds the message to the open streams. A
 * published frame crosses to the server thread through post() and reaches the streams in
 * broadcast(). Shutdown runs the other way: unsubscribe, quit the loop, tear down on the server
 * thread, join.
 */
#include "Platform/Linux/SoupStreamServer.h"

#include "Models/TunewrightError.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <exception>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tunewright::linux_desktop {
namespace {

/// Connections this far past the limit are closed without an answer.
constexpr size_t refusalMargin = 8;

} // namespace

// Callbacks hold a plain pointer to this object, so it must outlive the server thread. Both ways
// out of SoupStreamServer therefore join the thread before the state is destroyed.
struct SoupStreamServer::State {
  std::shared_ptr<StreamFeed> feed;
  StreamServerOptions options;
  // Written by the server thread before the constructor's promise is fulfilled and not changed
  // afterwards, so port() reads it without a lock.
  uint16_t port = 0;
  std::unique_ptr<StreamRoutes> routes;

  // The context and loop outlive tearDown(): they are released only after the join, by the
  // destructor or by the constructor's failure path.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  SoupServer* server = nullptr;
  GSocketService* service = nullptr;
  GSource* keepAlive = nullptr;
  std::thread thread;
  int listener = 0;

  /// Server thread only. Shared with each connection's weak reference, which
  /// may in principle outlive the server.
  struct Connections {
    size_t count = 0;
    std::set<uint16_t> refused; ///< client ports of connections accepted past the limit: answered 503
  };
  std::shared_ptr<Connections> connections = std::make_shared<Connections>();
  std::vector<SoupServerMessage*> clients; ///< open event streams; server thread only

  /// Handed to the weak reference of each connection.
  struct Gone {
    std::shared_ptr<Connections> connections;
    uint16_t clientPort;
  };

  // Gives 0 for a null address or one that isn't an internet socket address.
  static uint16_t portOf(GSocketAddress* address) {
    return address && G_IS_INET_SOCKET_ADDRESS(address) ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address))
                                                        : 0;
  }

  // Runs on the server thread after its context became the thread default, because the socket
  // service attaches its accept sources to that context. On a throw, whatever was already created
  // is left to tearDown().
  void setUp() {
    server = soup_server_new("server-header", "Tunewright", nullptr);
    soup_server_add_handler(server, nullptr, &State::onRequest, this, nullptr);
    g_signal_connect(server, "request-started", G_CALLBACK(&State::onRequestStarted), this);

    service = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, options.port);
    g_object_unref(loopback);
    GSocketAddress* effective = nullptr;
    GError* error = nullptr;
    const gboolean bound = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                         G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error);
    g_object_unref(address);
    if (!bound) {
      std::string message;
      if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE))
        message = "Port " + std::to_string(options.port) +
                  " on 127.0.0.1 is already in use: choose another port for the overlay server";
      else
        message =
            "The overlay server could not listen on 127.0.0.1:" + std::to_string(options.port) + ": " + error->message;
      g_error_free(error);
      throw TunewrightError(message);
    }
    // Read back from the bound address, because with options.port at 0 the system picks the port.
    // The routes are built afterwards since they need the real number.
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
    g_object_unref(effective);
    routes = std::make_unique<StreamRoutes>(port, feed, options.overlayFolder);

    g_signal_connect(service, "incoming", G_CALLBACK(&State::onIncoming), this);
    g_socket_service_start(service);

    // Made as a source and attached by hand: g_timeout_add() would put it on the global default
    // context, and broadcast() would then run on the wrong thread.
    keepAlive = g_timeout_source_new(static_cast<guint>(options.keepAlive.count()));
    g_source_set_callback(
        keepAlive,
        +[](gpointer self) -> gboolean {
          static_cast<State*>(self)->broadcast(std::string(Sse::keepAlive));
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
    g_source_attach(keepAlive, context);
  }

  // Also runs after a setUp() that threw, hence the null checks. It must stay on the server
  // thread, which owns the streams and the connection counts.
  void tearDown() {
    if (keepAlive) {
      g_source_destroy(keepAlive);
      g_source_unref(keepAlive);
      keepAlive = nullptr;
    }
    std::vector<SoupServerMessage*> open;
    open.swap(clients);
    for (SoupServerMessage* message : open) {
      // Disconnected before the server shuts down, so that ending these messages doesn't call
      // onClientFinished() for references already given back here.
      g_signal_handlers_disconnect_by_data(message, this);
      g_object_unref(message);
    }
    if (service) {
      g_signal_handlers_disconnect_by_data(service, this);
      g_socket_service_stop(service);
      g_socket_listener_close(G_SOCKET_LISTENER(service));
      g_object_unref(service);
      service = nullptr;
    }
    if (server) {
      soup_server_disconnect(server);
      g_object_unref(server);
      server = nullptr;
    }
    // Dispatches what is still ready without blocking. Frames posted but not yet delivered meet an
    // empty client list, and their Delivery objects are freed.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  // Sorts each new socket by the number already open. With maxConnections at 4, a socket arriving
  // at count 0 to 3 is served, at 4 to 11 it is accepted but marked for a 503, and at 12 it is
  // closed at once. Returning TRUE ends the signal emission, as the socket has been dealt with.
  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* state = static_cast<State*>(self);
    const size_t limit = state->options.maxConnections;
    Connections& open = *state->connections;
    if (open.count >= limit + refusalMargin) {
      g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
      return TRUE;
    }
    GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    const uint16_t clientPort = portOf(remote);
    // Counted first: libsoup may answer a request already waiting inside the accept call.
    const bool refuse = open.count >= limit;
    // The client port is the link to onRequest(), which sees a message and its remote address but
    // not this decision.
    if (refuse) open.refused.insert(clientPort);
    ++open.count;
    const gboolean accepted =
        soup_server_accept_iostream(state->server, G_IO_STREAM(connection), local, remote, nullptr);
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    // The weak reference isn't set yet, so the count and the mark have to be undone here.
    if (!accepted) {
      --open.count;
      if (refuse) open.refused.erase(clientPort);
      return TRUE;
    }
    // Fires when the connection object is disposed of, whoever held it last, so a connection
    // occupies its place until then. The callback frees its own Gone record and reaches the counts
    // through the shared pointer, not through State.
    g_object_weak_ref(
        G_OBJECT(connection),
        +[](gpointer data, GObject*) {
          auto* gone = static_cast<Gone*>(data);
          --gone->connections->count;
          gone->connections->refused.erase(gone->clientPort);
          delete gone;
        },
        new Gone{state->connections, clientPort});
    return TRUE;
  }

  /// Request bodies are never kept: nothing here takes one.
  static void onRequestStarted(SoupServer*, SoupServerMessage* message, gpointer) {
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto* state = static_cast<State*>(self);
    SoupMessageHeaders* responseHeaders = soup_server_message_get_response_headers(message);
    // Checked before the routes, so a connection past the limit can't open an event stream.
    if (state->connections->refused.count(portOf(soup_server_message_get_remote_address(message)))) {
      static constexpr std::string_view busy = "Too many connections\n";
      soup_message_headers_append(responseHeaders, "Connection", "close");
      soup_server_message_set_status(message, 503, nullptr);
      // The text has static storage, so libsoup may point to it without a copy; the routed body
      // further down is a local and must be copied.
      soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, busy.data(),
                                       busy.size());
      return;
    }
    StreamRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path ? path : "";
    const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
    request.host = host ? host : "";
    const StreamResponse response = state->routes->handle(request);

    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    for (const auto& [name, value] : response.headers)
      soup_message_headers_append(responseHeaders, name.c_str(), value.c_str());
    if (!response.eventStream) {
      soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                       response.body.size());
      return;
    }
    // The length of an event stream isn't known in advance; chunked encoding lets frames be added
    // for as long as the client stays.
    soup_message_headers_set_encoding(responseHeaders, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(responseHeaders, response.contentType.c_str(), nullptr);
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    // Without this the body would keep each chunk after sending it, and a long-lived stream would
    // grow with every frame.
    soup_message_body_set_accumulate(body, FALSE);
    soup_message_body_append(body, SOUP_MEMORY_COPY, response.body.data(), response.body.size());
    // This reference belongs to the clients list and is given back by onClientFinished() or
    // tearDown().
    g_object_ref(message);
    state->clients.push_back(message);
    g_signal_connect(message, "finished", G_CALLBACK(&State::onClientFinished), state);
  }

  // Drops a stream whose message has ended, including when the client went away. The loop returns
  // right after the erase because the iterator is no longer valid, and the reference goes last so
  // that the handlers are disconnected from a live message.
  static void onClientFinished(SoupServerMessage* message, gpointer self) {
    auto* state = static_cast<State*>(self);
    auto& clients = state->clients;
    for (auto it = clients.begin(); it != clients.end(); ++it) {
      if (*it != message) continue;
      clients.erase(it);
      g_signal_handlers_disconnect_by_data(message, state);
      g_object_unref(message);
      return;
    }
  }

  // Runs on the server thread only. libsoup pauses a chunked response that has nothing left to
  // write, so each append needs an unpause to get the frame sent.
  void broadcast(const std::string& frame) {
    for (SoupServerMessage* message : clients) {
      soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, frame.data(),
                               frame.size());
      soup_server_message_unpause(message);
    }
  }

  /// From the publishing thread: the frame goes to the server's thread.
  void post(const std::string& frame) {
    struct Delivery {
      State* state;
      std::string frame;
    };
    // The frame is copied because delivery happens later, in the loop. The destroy callback owns
    // the Delivery, so it is freed even if the source is dropped without running.
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* delivery = static_cast<Delivery*>(data);
          delivery->state->broadcast(delivery->frame);
          return G_SOURCE_REMOVE;
        },
        new Delivery{this, frame}, +[](gpointer data) { delete static_cast<Delivery*>(data); });
  }
};

// Blocks until the port is bound or binding has failed. An exception from setUp() travels through
// the promise and is thrown again in the caller's thread.
SoupStreamServer::SoupStreamServer(std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options)
    : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->feed = std::move(feed);
  state->options = options;
  std::promise<void> started;
  auto ready = started.get_future();
  state->thread = std::thread([state, &started] {
    g_main_context_push_thread_default(state->context);
    bool running = false;
    try {
      state->setUp();
      running = true;
      started.set_value();
    } catch (...) {
      started.set_exception(std::current_exception());
    }
    if (running) g_main_loop_run(state->loop);
    state->tearDown();
    g_main_context_pop_thread_default(state->context);
  });
  try {
    ready.get();
  } catch (...) {
    // The destructor doesn't run when a constructor throws, so the join and the releases are
    // repeated here. Destroying a thread that is still joinable would end the process.
    state->thread.join();
    g_main_loop_unref(state->loop);
    g_main_context_unref(state->context);
    throw;
  }
  state->listener = state->feed->addListener([state](const std::string& frame) { state->post(frame); });
}

SoupStreamServer::~SoupStreamServer() {
  State* state = state_.get();
  // Comes first because the listener captures the raw state pointer and posts to the context
  // released below.
  state->feed->removeListener(state->listener);
  // The quit is queued in the server's context. Called directly, before the thread had entered
  // g_main_loop_run(), it would be lost, as run marks the loop as running again and the join would
  // never return.
  g_main_context_invoke(
      state->context,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state->loop);
  state->thread.join();
  g_main_loop_unref(state->loop);
  g_main_context_unref(state->context);
}

uint16_t SoupStreamServer::port() const { return state_->port; }

StreamServerFactory soupStreamServerFactory() {
  return [](std::shared_ptr<StreamFeed> feed, const StreamServerOptions& options) -> std::unique_ptr<StreamServer> {
    return std::make_unique<SoupStreamServer>(std::move(feed), options);
  };
}

} // namespace tunewright::linux_desktop

namespace tunewright {

StreamServerFactory makeStreamServerFactory() { return linux_desktop::soupStreamServerFactory(); }

} // namespace tunewright
