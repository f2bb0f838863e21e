/* Creating the run's output context and manager, reporting failed output-object
   methods, and the folders that group the output of a BY group. */
#include "output/objects/output_context.h"

#include <cstring>

#include "front/host_calls/host_calls.h"
#include "front/host_calls/return_codes.h"
#include "front/proc_state.h"
#include "output/objects/object_arg_builders.h"
#include "output/objects/object_dispatch.h"

namespace {

/* The status whose reporting sets no return code. */
bool tolerated_status(int32_t status) {
  // Bits 11 to 21 must equal 0x1F800 and the low 11 bits must be 53, so 0x1F835 matches. The top
  // ten bits are ignored, so 0x8001F835, a negative status, matches as well.
  const uint32_t bits = static_cast<uint32_t>(status);
  return (bits & 0x3FF800u) == 0x1F800u && (bits & 0x7FFu) == 53u;
}

}  // namespace

// Does not test the sign itself: callers pass a status only once they have found it negative.
void check_method_status(int32_t status) {
  host_report_status(0, status);
  if (!tolerated_status(status)) host_set_rc(RC_METHOD_FAILED, 0);
}

// Returns 1 when the context or the manager is missing, the negative status when the manager's
// creation fails, and otherwise the status of the second property call. An earlier context is
// freed first, so pointers to it must not be kept across this call.
int create_output_context(ProcState *state) {
  if (state->output_context != nullptr) {
    state->main_pool->pool_free(state->main_pool, state->output_context);
    state->output_context = nullptr;
  }
  auto *context = static_cast<OutputContext *>(
      state->main_pool->pool_alloc(state->main_pool, sizeof(OutputContext), ALLOC_ZEROED));
  if (context == nullptr) return 1;
  context->state = state;
  state->output_context = context;
  state->graphics_available = 0;

  // The zeroed context has no root yet, and the manager is created through the root, so this step
  // has to come first.
  host_init_output_root(context, 0);

  ObjectArg create[4] = {text_arg(PROP_CLASS_FAMILY, "zdx"), text_arg(PROP_OBJECT_KIND, "manager"),
                         receive_arg(PROP_RECEIVES), int_arg(PROP_CATALOGUE, 978)};
  int32_t status = context->root != nullptr
                       ? wobmth_A(context->root, nullptr, OBJ_CREATE, 4, create)
                       : METHOD_NOT_FOUND;
  if (status < 0) {
    host_set_rc(status, 0);
    return status;
  }
  // The receiving argument is the third one built above, hence index 2; the two must be changed
  // together.
  context->manager = create[2].value.object;
  if (context->manager == nullptr) return 1;

  HostClass *manager_class = context->manager->object_class;
  ObjectArg query[1] = {flag_arg(PROP_GRAPHICS_AVAILABLE, 0)};
  // The query is optional: without the function, or on a negative result, graphics_available keeps
  // the 0 set earlier. The answer comes back in the argument that was passed.
  if (manager_class->query_properties != nullptr &&
      manager_class->query_properties(context->manager, manager_class->query_properties_bound,
                                      CLASS_OP_QUERY_PROPERTIES, 1, query) >= 0)
    state->graphics_available = query[0].value.flag.value;

  ObjectArg first[2] = {ObjectArg{}, int_arg(442, 1)};
  wobmth_A(context->manager, nullptr, OBJ_SET_PROPERTY, 2, first);

  ObjectArg second[5] = {ObjectArg{}, int_arg(440, 1), flag_arg(2558, 1), int_arg(PROP_DATA_ROLE, -1),
                         string_arg(577, host_message_string(0, 10))};
  const int32_t kept = wobmth_A(context->manager, nullptr, OBJ_SET_PROPERTY, 5, second);
  wobmth_A(context->manager, nullptr, OBJ_FLUSH, 0, nullptr);
  return kept;
}

HostObject *open_output_folder(OutputContext *context, const char *name, int label_message) {
  if (context == nullptr || context->manager == nullptr) return nullptr;
  ObjectArg args[4] = {receive_arg(PROP_RECEIVES), string_arg(PROP_NAME, host_make_string(name, static_cast<int>(std::strlen(name)))),
                       string_arg(PROP_LABEL, host_message_string(978, label_message)),
                       flag_arg(PROP_FOLDER_FLAG, 1)};
  const int32_t status = wobmth_A(context->manager, nullptr, OBJ_CREATE_FOLDER, 4, args);
  if (status < 0) {
    // The failure is reported here, so a caller only has to cope with the null folder.
    check_method_status(status);
    return nullptr;
  }
  return args[0].value.object;
}

// Closes through the class's own slot, not by a method number. Null is accepted, so the result of
// open_output_folder can be handed over unchecked.
void close_output_folder(HostObject *folder) {
  if (folder == nullptr) return;
  HostClass *folder_class = folder->object_class;
  if (folder_class->close_object != nullptr)
    folder_class->close_object(folder, folder_class->close_object_bound, CLASS_OP_CLOSE, 0, nullptr);
}
