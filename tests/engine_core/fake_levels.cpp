// FakeLevels: the instance operations read_data calls, over an in-memory table.
#include "tests/engine_core/fake_levels.h"

#include <string>

namespace enginetest {

// Serves a vector of observations through the function table of a LevelsInstance, so that
// read_data runs against data the test chose. The callbacks get back to their FakeLevels through
// host_word. They share a cursor: next moves it forward, load points loaded_ at the row under it
// and copies that row's status bits to the view, and get answers from loaded_. So next must have
// returned 1 before load is called, and load must come before get.
struct FakeLevelsAccess {
  static FakeLevels *of(LevelsInstance *instance) { return static_cast<FakeLevels *>(instance->host_word); }

  static LevelsView *open_view(LevelsInstance *instance, const char16_t *name, int length) {
    FakeLevels *self = of(instance);
    if (std::u16string(name, static_cast<size_t>(length)) != u"Initial Model") return nullptr;
    self->view_opened = true;
    return &self->view_;
  }
  static int rewind(LevelsInstance *instance) {
    // The cursor rests one before the first row because next increments before it tests: with two
    // observations it answers 1, 1, 0.
    of(instance)->current_ = -1;
    return 0;
  }
  static int64_t next(LevelsInstance *instance) {
    FakeLevels *self = of(instance);
    ++self->current_;
    return self->current_ < static_cast<long long>(self->observations_.size()) ? 1 : 0;
  }
  static int load(LevelsInstance *instance, LevelsView *view) {
    FakeLevels *self = of(instance);
    self->loaded_ = &self->observations_[static_cast<size_t>(self->current_)];
    view->status = self->loaded_->status;
    return 0;
  }
  static LevelValueRecord *get(LevelsInstance *instance, LevelsView *, int role, int index, int) {
    FakeLevels *self = of(instance);
    const FakeObservation &obs = *self->loaded_;
    // The same value_ record is overwritten and returned on each call, so a caller has to take
    // what it needs before asking for another variable.
    LevelValueRecord &value = self->value_;
    value = LevelValueRecord{};
    value.type = 1;
    switch (role) {
      case ROLE_GROUP: value.level_index = obs.group; value.value = obs.group; break;
      case ROLE_FREQ: value.value = obs.freq; break;
      case ROLE_WEIGHT: value.value = obs.weight; break;
      case ROLE_ITEM: value.level_index = obs.items[static_cast<size_t>(index)]; value.value = value.level_index; break;
      default: return nullptr;
    }
    return &value;
  }
};

namespace {
const LevelsOperations kOperations = [] {
  LevelsOperations ops{};
  ops.open_view = FakeLevelsAccess::open_view;
  ops.rewind_observations = FakeLevelsAccess::rewind;
  ops.next_observation = FakeLevelsAccess::next;
  ops.load_observation = FakeLevelsAccess::load;
  ops.get_variable = FakeLevelsAccess::get;
  return ops;
}();
}  // namespace

FakeLevels::FakeLevels(std::vector<FakeObservation> observations) : observations_(std::move(observations)) {
  instance_.operations = &kOperations;
  // The instance keeps this object's address, so the object must stay where it was built while the
  // instance is in use.
  instance_.host_word = this;
}

}  // namespace enginetest
