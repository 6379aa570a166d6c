#include "shell/gtk/request_body.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "shell/gtk/callback_guard.hpp"

namespace halvo::shell::gtk {
namespace {

using Block = std::unique_ptr<char, Releaser<g_free>>;

// One background read. The body grows in a block enlarged with realloc,
// which moves large blocks by remapping their pages instead of copying them
// and leaves new space uncleared; a growing string would copy, clear and
// fault in about three times the body's size.
struct BodyRead {
  GObjectPtr<GInputStream> stream;
  Block block;
  std::size_t capacity = 0;
  std::size_t used = 0;
  std::size_t limit = 0;
  std::function<void(BodyPart)> done;

  void finish(BodyState state) {
    std::string bytes;
    if (state == BodyState::Complete) bytes.assign(block.get(), used);
    block.reset();
    done(BodyPart{state, std::move(bytes)});
  }
};

void read_more(std::unique_ptr<BodyRead> read);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  guarded("reading a request body", [&] {
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n < 0) return read->finish(BodyState::Failed);
    if (n == 0) return read->finish(BodyState::Complete);
    read->used += static_cast<std::size_t>(n);
    if (read->used > read->limit) return read->finish(BodyState::TooLarge);
    read_more(std::move(read));
  });
}

// Each read fills the free room of the block, doubled when full, and never
// asks for more than one byte over the limit. GLib's allocators end the
// process when memory runs out, as the engine does.
void read_more(std::unique_ptr<BodyRead> read) {
  if (read->used == read->capacity) {
    read->capacity *= 2;
    read->block.reset(static_cast<char*>(g_realloc(read->block.release(), read->capacity)));
  }
  std::size_t want = read->capacity - read->used;
  if (std::size_t room = read->limit - read->used; room < want) want = room + 1;
  GInputStream* stream = read->stream.get();
  char* into = read->block.get() + read->used;
  g_input_stream_read_async(stream, into, want, G_PRIORITY_DEFAULT, nullptr, on_read,
                            read.release());
}

bool never_waits(GInputStream* stream) {
  return G_IS_POLLABLE_INPUT_STREAM(stream) &&
         g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(stream));
}

}  // namespace

BodyPart start_reading_body(GInputStream* stream, std::size_t limit) {
  if (!stream) return {BodyState::Complete, {}};
  if (!never_waits(stream)) return {BodyState::More, {}};
  auto* pollable = G_POLLABLE_INPUT_STREAM(stream);
  char first[16 * 1024];
  std::size_t used = 0;
  bool ended = false;
  while (used < sizeof first && used <= limit) {
    GError* raw_error = nullptr;
    gssize n = g_pollable_input_stream_read_nonblocking(pollable, first + used,
                                                        sizeof first - used, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    if (n < 0 && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) break;
    if (n < 0) return {BodyState::Failed, {}};
    if (n == 0) {
      ended = true;
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  if (used > limit) return {BodyState::TooLarge, {}};
  return {ended ? BodyState::Complete : BodyState::More, std::string(first, used)};
}

void read_rest_of_body(GObjectPtr<GInputStream> stream, std::string so_far, std::size_t limit,
                       std::function<void(BodyPart)> done) {
  auto read = std::make_unique<BodyRead>();
  read->stream = std::move(stream);
  read->capacity = std::max<std::size_t>(so_far.size() * 8, 64 * 1024);
  read->block.reset(static_cast<char*>(g_malloc(read->capacity)));
  std::memcpy(read->block.get(), so_far.data(), so_far.size());
  read->used = so_far.size();
  read->limit = limit;
  read->done = std::move(done);
  read_more(std::move(read));
}

}  // namespace halvo::shell::gtk
