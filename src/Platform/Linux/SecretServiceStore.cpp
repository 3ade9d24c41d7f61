/*
 * Keeps an API key per provider in the desktop keyring through libsecret. Each keyring operation
 * is packed into a function that runBounded runs on a worker thread, where it opens its own
 * service and makes blocking calls. That service has its prompt handlers replaced, so an operation
 * that needs the user fails at once. Results and exceptions return to the caller through a future.
 * A time-out becomes KeyringSilent, which isAvailable notes in silent_ and the other operations
 * pass on.
 */
#include "Platform/Linux/SecretServiceStore.h"

#include "Models/TunewrightError.h"

#include <libsecret/secret.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tunewright::linux_desktop {
namespace {

// libsecret matches the schema name along with the attributes, so changing the name or an
// attribute would leave keys stored earlier unfindable. The null entry ends the list.
const SecretSchema apiKeySchema = {
    "app.tunewright.ApiKey",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ServicePointer = std::unique_ptr<SecretService, ObjectUnref>;
using CollectionPointer = std::unique_ptr<SecretCollection, ObjectUnref>;
using AttributesPointer = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePointer = std::unique_ptr<SecretValue, ValueUnref>;

// Takes over the error: its text is copied into the message before it is freed, so callers must
// not touch it afterwards. A null error leaves just the text of what.
[[noreturn]] void throwError(GError* error, const std::string& what) {
  std::string message = what;
  if (error) {
    message += ": ";
    message += error->message;
    g_error_free(error);
  }
  throw TunewrightError(message);
}

// A SecretService whose prompts fail at once. libsecret asks its service class
// to run every prompt (unlocking, creating a collection); refusing here is what
// keeps the program from ever putting a keyring dialog in front of the user.
GVariant* refusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*, GError** error) {
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "The keyring would have to ask the user");
  return nullptr;
}

// The asynchronous counterpart must still complete, or the operation waiting for the prompt would
// hang. The refusal is therefore delivered through the callback, where refusePromptFinish picks it
// up.
void refusePromptAsync(SecretService* self, SecretPrompt* prompt, const GVariantType*, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer userData) {
  // Dismissed so the service does not keep it waiting for an answer.
  g_dbus_proxy_call(G_DBUS_PROXY(prompt), "Dismiss", nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  GTask* task = g_task_new(self, cancellable, callback, userData);
  g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "The keyring would have to ask the user");
  // Drops only this function's reference; the task keeps itself alive until its callback has run.
  g_object_unref(task);
}

GVariant* refusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  // The task holds only an error, so this returns null and hands that error to the caller.
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

// Runs when the class is set up, after GObject has copied the parent's methods into it, so
// everything except the three prompt handlers behaves as in SecretService.
void initNonPromptingClass(gpointer klass, gpointer) {
  auto* service = static_cast<SecretServiceClass*>(klass);
  service->prompt_sync = refusePromptSync;
  service->prompt_async = refusePromptAsync;
  service->prompt_finish = refusePromptFinish;
}

// GObject accepts a type name only once per process. The static local registers it on the first
// call and makes worker threads arriving together wait for that one registration.
GType nonPromptingServiceType() {
  static const GType type = [] {
    GTypeQuery parent;
    g_type_query(SECRET_TYPE_SERVICE, &parent);
    // The subclass adds no fields, so the sizes queried from the parent are exactly its own.
    return g_type_register_static_simple(SECRET_TYPE_SERVICE, "TunewrightNonPromptingSecretService", parent.class_size,
                                         initNonPromptingClass, parent.instance_size, nullptr, GTypeFlags(0));
  }();
  return type;
}

// A service of our own (not libsecret's shared one), with an open session.
ServicePointer openService(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service =
      secret_service_open_sync(nonPromptingServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
  if (!service) throwError(error, "Could not reach the keyring");
  return ServicePointer(service);
}

// Storing, looking up and clearing all take their attributes from here, which is what makes them
// address the same item.
AttributesPointer attributesFor(Provider provider) {
  return AttributesPointer(secret_attributes_build(&apiKeySchema, "service", "Tunewright", "provider",
                                                   SecretServiceStore::providerAttribute(provider), nullptr));
}

/// A keyring that is there but did not answer in time.
struct KeyringSilent : TunewrightError {
  using TunewrightError::TunewrightError;
};

// Runs `work` on a worker thread with its own main context and waits at most
// `timeout`. Past that the work is cancelled and left to end by itself; it owns
// everything it touches, so it may outlive the caller.
template <class Result>
Result runBounded(std::chrono::milliseconds timeout, std::function<Result(GCancellable*)> work) {
  // Shared by the caller and the worker, so it lives until the later of the two is done with it.
  std::shared_ptr<GCancellable> cancellable(g_cancellable_new(), ObjectUnref{});
  std::packaged_task<Result()> task([work = std::move(work), cancellable]() -> Result {
    GMainContext* context = g_main_context_new();
    // GLib delivers asynchronous results to the thread's default context. With one of its own, the
    // worker does not depend on a main loop running elsewhere.
    g_main_context_push_thread_default(context);
    // A destructor does the clean-up so that it also happens when work throws. It runs after work
    // has released its own objects, while the context still exists for them.
    struct Restore {
      GMainContext* context;
      ~Restore() {
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
      }
    } restore{context};
    return work(cancellable.get());
  });
  std::future<Result> answer = task.get_future();
  // The future is taken before the task moves into the thread. Detaching is needed for the bound
  // to hold, since joining would wait for a keyring that does not answer.
  std::thread(std::move(task)).detach();
  if (answer.wait_for(timeout) != std::future_status::ready) {
    // Cancelling asks the blocked libsecret call to give up; the worker then finishes unobserved
    // and its result is dropped with the future.
    g_cancellable_cancel(cancellable.get());
    throw KeyringSilent("The keyring did not answer in time");
  }
  // An exception thrown in the worker is thrown again here, so errors from throwError reach the
  // caller's thread.
  return answer.get();
}

std::string labelFor(Provider provider) { return "Tunewright " + std::string(providerName(provider)) + " API key"; }

} // namespace

SecretServiceStore::SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

// These strings are stored with each key as an attribute; a changed one would no longer find keys
// saved under the old one.
const char* SecretServiceStore::providerAttribute(Provider provider) {
  switch (provider) {
  case Provider::openAI:
    return "openai";
  case Provider::compatible:
    return "compatible";
  case Provider::tinker:
    break;
  }
  return "tinker";
}

bool SecretServiceStore::isAvailable() {
  // Cleared first, so silent_ tells of the latest check only.
  silent_ = false;
  try {
    return runBounded<bool>(timeout_, [](GCancellable* cancellable) {
      ServicePointer service = openService(cancellable);
      GError* error = nullptr;
      CollectionPointer collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, cancellable, &error));
      // An error leaves collection null, so freeing it is enough; the reason is not needed for a
      // yes or no.
      if (error) g_error_free(error);
      // No default collection, or a locked one, counts as unavailable, because creating or
      // unlocking it would need a prompt.
      return collection && !secret_collection_get_locked(collection.get());
    });
  } catch (const KeyringSilent&) {
    // Only the time-out sets this; the failures below leave it false, so a keyring that is slow
    // can be told from one that is absent.
    silent_ = true;
    return false;
  } catch (const std::exception&) { // no bus, no service, no thread
    return false;
  }
}

void SecretServiceStore::storeKey(Provider provider, std::string_view key) {
  // The key is copied into the function because the worker may outlive the caller's view after a
  // time-out.
  runBounded<void>(timeout_, [provider, key = std::string(key)](GCancellable* cancellable) {
    ServicePointer service = openService(cancellable);
    // The length is passed along because the key is counted, not read up to a zero byte.
    ValuePointer value(secret_value_new(key.data(), static_cast<gssize>(key.size()), "text/plain"));
    GError* error = nullptr;
    // An item with the same attributes is updated, so storing again replaces the provider's
    // earlier key. The temporary attributes live until the call returns.
    if (!secret_service_store_sync(service.get(), &apiKeySchema, attributesFor(provider).get(),
                                   SECRET_COLLECTION_DEFAULT, labelFor(provider).c_str(), value.get(), cancellable,
                                   &error))
      throwError(error, "Could not store the key in the keyring");
  });
}

std::optional<std::string> SecretServiceStore::lookUpKey(Provider provider) {
  return runBounded<std::optional<std::string>>(timeout_, [provider](GCancellable* cancellable) {
    ServicePointer service = openService(cancellable);
    GError* error = nullptr;
    ValuePointer value(
        secret_service_lookup_sync(service.get(), &apiKeySchema, attributesFor(provider).get(), cancellable, &error));
    // Null alone is ambiguous: with an error the lookup failed and throws, without one no key is
    // stored and the answer is none.
    if (error) throwError(error, "Could not read the key from the keyring");
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Copied by length while value still owns the bytes, which are released when this function
    // returns.
    return std::optional<std::string>(std::string(bytes, length));
  });
}

void SecretServiceStore::clearKey(Provider provider) {
  runBounded<void>(timeout_, [provider](GCancellable* cancellable) {
    ServicePointer service = openService(cancellable);
    GError* error = nullptr;
    secret_service_clear_sync(service.get(), &apiKeySchema, attributesFor(provider).get(), cancellable, &error);
    // The error decides, not the call's result, which is also false when nothing matched. Clearing
    // a key that was never stored therefore succeeds.
    if (error) throwError(error, "Could not remove the key from the keyring");
  });
}

} // namespace tunewright::linux_desktop
