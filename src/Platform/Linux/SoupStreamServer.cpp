#include "Platform/Linux/SoupStreamServer.h"

#include "Models/TunewrightError.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tunewright::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

/// "ADDRESS:PORT" of a client; its connections are told apart by it.
std::string addressKey(GSocketAddress* address) {
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address)) return {};
  auto* inet = G_INET_SOCKET_ADDRESS(address);
  gchar* host = g_inet_address_to_string(g_inet_socket_address_get_address(inet));
  std::string key = std::string(host) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
  g_free(host);
  return key;
}

/// Every value of a header, joined as HTTP joins repeated headers.
std::string headerList(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_list(headers, name);
  return value ? value : "";
}

} // namespace

struct SoupStreamServer::State {
  StreamSiteForPort siteFor;
  StreamServerOptions options;
  uint16_t port = 0;
  std::shared_ptr<StreamSite> site;

  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  SoupServer* server = nullptr;
  GSocketService* service = nullptr;
  GSource* keepAlive = nullptr;
  GSource* headSweep = nullptr;
  std::thread thread;
  int listener = 0;

  /// One accepted connection. A connection waits for a request head (at most
  /// the head timeout), then is served (or refused) until the next request
  /// starts or it closes.
  struct Link {
    enum class Phase { Waiting, Served, Refused };
    GSocketConnection* connection = nullptr; ///< not owned: the link goes when the connection does
    Phase phase = Phase::Waiting;
    Clock::time_point deadline;
    uint64_t order = 0;
    bool closing = false;
  };
  /// Server thread only; shared with each connection's weak reference, which
  /// may in principle outlive the server.
  struct Links {
    std::map<std::string, Link> byClient;
    uint64_t nextOrder = 1;
  };
  std::shared_ptr<Links> links = std::make_shared<Links>();

  /// Handed to the weak reference of each connection.
  struct Gone {
    std::shared_ptr<Links> links;
    std::string client;
    uint64_t order;
  };

  /// An open event stream.
  struct Stream {
    State* state = nullptr;
    SoupServerMessage* message = nullptr; ///< owned reference
    std::string client;
    GSource* hangUp = nullptr;                 ///< hears the client go while nothing is being written
    size_t queued = 0;                         ///< bytes handed to libsoup and not yet written
    Clock::time_point caughtUp = Clock::now(); ///< when queued was last within the bound
    bool ending = false;
  };
  std::vector<std::unique_ptr<Stream>> streams; ///< server thread only

  void setUp() {
    server = soup_server_new("server-header", "Tunewright", nullptr);
    soup_server_add_handler(server, nullptr, &State::onRequest, this, nullptr);
    g_signal_connect(server, "request-started", G_CALLBACK(&State::onRequestStarted), this);

    service = g_socket_service_new();
    // GLib listens with a backlog of 10: a burst of new connections past it
    // waits for the client's SYN to be sent again, a second and more.
    g_socket_listener_set_backlog(G_SOCKET_LISTENER(service), static_cast<int>(options.listenBacklog));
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
    port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(effective));
    g_object_unref(effective);
    site = siteFor(port);

    g_signal_connect(service, "incoming", G_CALLBACK(&State::onIncoming), this);
    g_socket_service_start(service);

    keepAlive = every(
        options.keepAlive, +[](gpointer self) -> gboolean {
          static_cast<State*>(self)->broadcast(std::string(streamKeepAlive));
          return G_SOURCE_CONTINUE;
        });
    // Overdue heads are looked for a few times per timeout, at most once a second.
    const auto sweep =
        std::clamp(options.headTimeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    headSweep = every(
        sweep, +[](gpointer self) -> gboolean {
          static_cast<State*>(self)->closeOverdue();
          return G_SOURCE_CONTINUE;
        });
  }

  GSource* every(std::chrono::milliseconds interval, GSourceFunc tick) {
    GSource* source = g_timeout_source_new(static_cast<guint>(interval.count()));
    g_source_set_callback(source, tick, this, nullptr);
    g_source_attach(source, context);
    return source;
  }

  void tearDown() {
    for (GSource** source : {&keepAlive, &headSweep}) {
      if (!*source) continue;
      g_source_destroy(*source);
      g_source_unref(*source);
      *source = nullptr;
    }
    std::vector<std::unique_ptr<Stream>> open;
    open.swap(streams);
    for (auto& stream : open) release(*stream);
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
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  /// Ends a connection: libsoup sees the end of its input (or fails its next
  /// write) and lets the connection go.
  static void close(Link& link) {
    if (link.closing) return;
    link.closing = true;
    g_socket_shutdown(g_socket_connection_get_socket(link.connection), TRUE, TRUE, nullptr);
  }

  Link* linkOf(SoupServerMessage* message) {
    auto found = links->byClient.find(addressKey(soup_server_message_get_remote_address(message)));
    return found == links->byClient.end() ? nullptr : &found->second;
  }

  size_t count(Link::Phase phase) const {
    size_t n = 0;
    for (const auto& [client, link] : links->byClient) n += !link.closing && link.phase == phase;
    return n;
  }

  static gboolean onIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
    auto* state = static_cast<State*>(self);
    Links& open = *state->links;
    // Connections that send nothing never shut a newcomer out: the one that
    // has waited longest for its head makes room.
    if (state->count(Link::Phase::Waiting) >= state->options.maxWaiting) {
      Link* oldest = nullptr;
      for (auto& [client, link] : open.byClient)
        if (!link.closing && link.phase == Link::Phase::Waiting && (!oldest || link.order < oldest->order))
          oldest = &link;
      if (oldest) close(*oldest);
    }
    GSocketAddress* local = g_socket_connection_get_local_address(connection, nullptr);
    GSocketAddress* remote = g_socket_connection_get_remote_address(connection, nullptr);
    const std::string client = addressKey(remote);
    // Known first: libsoup may read a request already waiting inside the accept call.
    const uint64_t order = open.nextOrder++;
    open.byClient[client] = Link{connection, Link::Phase::Waiting, Clock::now() + state->options.headTimeout, order};
    g_object_weak_ref(
        G_OBJECT(connection),
        +[](gpointer data, GObject*) {
          auto* gone = static_cast<Gone*>(data);
          auto found = gone->links->byClient.find(gone->client);
          if (found != gone->links->byClient.end() && found->second.order == gone->order)
            gone->links->byClient.erase(found);
          delete gone;
        },
        new Gone{state->links, client, order});
    soup_server_accept_iostream(state->server, G_IO_STREAM(connection), local, remote, nullptr);
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    return TRUE;
  }

  void closeOverdue() {
    const auto now = Clock::now();
    for (auto& [client, link] : links->byClient)
      if (link.phase == Link::Phase::Waiting && link.deadline <= now) close(link);
  }

  /// A request begins: its head must come within the timeout. Request bodies
  /// are never kept: nothing here takes one.
  static void onRequestStarted(SoupServer*, SoupServerMessage* message, gpointer self) {
    auto* state = static_cast<State*>(self);
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    if (Link* link = state->linkOf(message)) {
      link->phase = Link::Phase::Waiting;
      link->deadline = Clock::now() + state->options.headTimeout;
    }
  }

  /// Requests past the limit are refused, except the overlay's own stream
  /// while the reserve lasts.
  bool admit(Link* link, const StreamRequest& request) {
    if (!link) return true;
    const size_t served = count(Link::Phase::Served) - (link->phase == Link::Phase::Served ? 1 : 0);
    const bool room = served < options.maxConnections ||
                      (site->isOverlayStream(request) && served < options.maxConnections + options.overlayReserve);
    link->phase = room ? Link::Phase::Served : Link::Phase::Refused;
    return room;
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto* state = static_cast<State*>(self);
    SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);
    SoupMessageHeaders* responseHeaders = soup_server_message_get_response_headers(message);
    StreamRequest request;
    request.method = soup_server_message_get_method(message);
    request.path = path ? path : "";
    request.host = headerList(requestHeaders, "Host");
    request.fetchSite = headerList(requestHeaders, "Sec-Fetch-Site");
    // Every connection ends with its response (libsoup keeps connections only
    // for listeners of its own, and this server accepts them itself), so every
    // response says so: a client sends its next request on a new connection
    // instead of waiting for an answer that never comes.
    soup_message_headers_replace(responseHeaders, "Connection", "close");
    if (!state->admit(state->linkOf(message), request)) {
      static constexpr std::string_view busy = "Too many connections\n";
      soup_server_message_set_status(message, 503, nullptr);
      soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, busy.data(),
                                       busy.size());
      return;
    }
    const StreamResponse response = state->site->handle(request);

    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    for (const auto& [name, value] : response.headers)
      soup_message_headers_append(responseHeaders, name.c_str(), value.c_str());
    if (!response.eventStream) {
      soup_server_message_set_response(message, response.contentType.c_str(), SOUP_MEMORY_COPY, response.body.data(),
                                       response.body.size());
      return;
    }
    soup_message_headers_set_encoding(responseHeaders, SOUP_ENCODING_CHUNKED);
    soup_message_headers_set_content_type(responseHeaders, response.contentType.c_str(), nullptr);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(message), FALSE);
    state->open(message, response.body);
  }

  void open(SoupServerMessage* message, const std::string& greeting) {
    auto stream = std::make_unique<Stream>();
    stream->state = this;
    stream->message = static_cast<SoupServerMessage*>(g_object_ref(message));
    stream->client = addressKey(soup_server_message_get_remote_address(message));
    g_signal_connect(message, "finished", G_CALLBACK(&State::onStreamFinished), stream.get());
    g_signal_connect(message, "wrote-body-data", G_CALLBACK(&State::onStreamWrote), stream.get());
    auto found = links->byClient.find(stream->client);
    if (found != links->byClient.end()) {
      // A client that hangs up leaves its place at once, not at the next write.
      stream->hangUp = g_socket_create_source(g_socket_connection_get_socket(found->second.connection),
                                              static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
      g_source_set_callback(stream->hangUp, G_SOURCE_FUNC(&State::onHangUp), stream.get(), nullptr);
      g_source_attach(stream->hangUp, context);
    }
    GBytes* bytes = g_bytes_new(greeting.data(), greeting.size());
    send(*stream, bytes);
    g_bytes_unref(bytes);
    streams.push_back(std::move(stream));
  }

  static gboolean onHangUp(GSocket*, GIOCondition, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    stream->state->end(*stream);
    return G_SOURCE_REMOVE;
  }

  void send(Stream& stream, GBytes* frame) {
    if (stream.queued <= options.maxQueuedBytes) stream.caughtUp = Clock::now();
    soup_message_body_append_bytes(soup_server_message_get_response_body(stream.message), frame);
    stream.queued += g_bytes_get_size(frame);
    soup_server_message_unpause(stream.message);
  }

  /// The stream's client went or fell behind: the response ends and the
  /// connection closes.
  void end(Stream& stream) {
    if (stream.ending) return;
    stream.ending = true;
    auto found = links->byClient.find(stream.client);
    if (found != links->byClient.end()) close(found->second);
    soup_message_body_complete(soup_server_message_get_response_body(stream.message));
    soup_server_message_unpause(stream.message);
  }

  void release(Stream& stream) {
    if (stream.hangUp) {
      g_source_destroy(stream.hangUp);
      g_source_unref(stream.hangUp);
      stream.hangUp = nullptr;
    }
    g_signal_handlers_disconnect_by_data(stream.message, &stream);
    g_object_unref(stream.message);
  }

  static void onStreamWrote(SoupServerMessage*, guint written, gpointer data) {
    auto& stream = *static_cast<Stream*>(data);
    stream.queued -= std::min<size_t>(stream.queued, written);
    if (stream.queued <= stream.state->options.maxQueuedBytes) stream.caughtUp = Clock::now();
  }

  static void onStreamFinished(SoupServerMessage*, gpointer data) {
    auto* stream = static_cast<Stream*>(data);
    auto& open = stream->state->streams;
    for (auto it = open.begin(); it != open.end(); ++it) {
      if (it->get() != stream) continue;
      std::unique_ptr<Stream> gone = std::move(*it);
      open.erase(it);
      gone->state->release(*gone);
      return;
    }
  }

  /// One copy of the frame, shared by every stream. A client that stayed
  /// too far behind for too long is dropped rather than kept growing; a burst
  /// of frames (written only once it has been queued) drops nobody.
  void broadcast(const std::string& frame) {
    GBytes* bytes = g_bytes_new(frame.data(), frame.size());
    const auto now = Clock::now();
    std::vector<Stream*> behind;
    for (auto& stream : streams) {
      if (stream->ending) continue;
      if (stream->queued > options.maxQueuedBytes && now - stream->caughtUp > options.stallTimeout)
        behind.push_back(stream.get());
      else
        send(*stream, bytes);
    }
    g_bytes_unref(bytes);
    for (Stream* stream : behind) end(*stream);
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

SoupStreamServer::SoupStreamServer(StreamSiteForPort site, const StreamServerOptions& options)
    : state_(std::make_unique<State>()) {
  State* state = state_.get();
  state->siteFor = std::move(site);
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
    state->thread.join();
    g_main_loop_unref(state->loop);
    g_main_context_unref(state->context);
    throw;
  }
  state->listener = state->site->addListener([state](const std::string& frame) { state->post(frame); });
}

SoupStreamServer::~SoupStreamServer() {
  State* state = state_.get();
  state->site->removeListener(state->listener);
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

SiteServerFactory soupStreamServerFactory() {
  return [](StreamSiteForPort site, const StreamServerOptions& options) -> std::unique_ptr<StreamServer> {
    return std::make_unique<SoupStreamServer>(std::move(site), options);
  };
}

} // namespace tunewright::linux_desktop

namespace tunewright {

SiteServerFactory makeSiteServerFactory() { return linux_desktop::soupStreamServerFactory(); }

} // namespace tunewright
