// check_item_response_models on item records laid out by hand: categories per
// model, the default GRADED item with two categories becoming TWOP, the mixing and
// dimension rules in their order, the model column width and the distinct models.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "front/model/response_models.h"
#include "front/statements/option_codes.h"
#include "host/kernel/kernel.h"
#include "items_fixture.h"

namespace items_testing {
namespace {

// One item before the checks. default_flag 1 marks a model that was not asked for: with two
// categories such a GRADED item becomes TWOP, while an explicit one stays GRADED.
struct Item {
  int categories;
  int model;
  int default_flag = 0;
  int link = LINK_LOGIT;
};

// One layout and its outcome. codes and width are compared for result 0 alone.
struct ModelCase {
  const char *what;
  std::vector<Item> items;
  int factors;
  int result;
  int message;                 // 0: none
  std::vector<int> codes = {}; // per item after the checks (result 0)
  int width = 0;
};

class ResponseModels : public ItemsTest {
 protected:
  // One group, no GROUP variable, the items as given.
  void lay_out(const std::vector<Item> &items, int factors) {
    // Every call makes a new BY pool, and the records, the links and whatever the checks take from
    // by_pool live there.
    HostKernel *kernel = vekhost::host_kernel();
    state_->pool_manager = kernel;
    const int attributes[3] = {0, 0, 0};
    state_->by_pool = kernel->create_pool(kernel, attributes, nullptr, "VEK BY POOL");
    const int n = static_cast<int>(items.size());
    state_->item_count = n;
    state_->factor_count = factors;
    // The blocks come zeroed, so each ItemRecord field that is not set below reads 0.
    auto alloc = [&](size_t bytes) { return state_->by_pool->pool_alloc(state_->by_pool, bytes, ALLOC_ZEROED); };
    auto *records = static_cast<ItemRecord *>(alloc(sizeof(ItemRecord) * static_cast<size_t>(n)));
    links_ = static_cast<int *>(alloc(sizeof(int) * static_cast<size_t>(n)));
    for (int i = 0; i < n; ++i) {
      records[i].category_count = items[static_cast<size_t>(i)].categories;
      records[i].response_model = items[static_cast<size_t>(i)].model;
      records[i].default_model = static_cast<uint8_t>(items[static_cast<size_t>(i)].default_flag);
      // Items are named a, b, c and so on, with the length kept beside the name.
      records[i].name[0] = static_cast<char>('a' + i);
      records[i].name_length = 1;
      links_[i] = items[static_cast<size_t>(i)].link;
    }
    // Both structures point to the same records, so a model changed through one is seen through
    // the other. The links are a separate array with the same index as the items.
    state_->group_model.items = records;
    state_->model_block.items = records;
    state_->model_block.item_links = links_;
  }
  // Points into the BY pool and must not be used once that pool is gone.
  int *links_ = nullptr;
};

TEST_F(ResponseModels, EachRuleWithItsMessage) {
  const Item graded_default{2, MODEL_GRADED, 1};
  // The category limits are tried on both sides: 11 categories pass and 12 give 202, while 1 gives
  // 201 and 0 gives 203. The mixing rules for RASCH and GPC are tried with the items in either
  // order, because the conflict must be found whichever model comes first. The widths agree with
  // the longest model name of a case, such as 6 for GRADED.
  const ModelCase cases[] = {
      {"default GRADED with two categories", {graded_default, {3, MODEL_GRADED, 1}}, 1, 0, 0, {2, 5}, 6},
      {"explicit GRADED stays", {{2, MODEL_GRADED}}, 1, 0, 0, {5}, 6},
      {"one category", {{2, MODEL_TWOP}, {1, MODEL_TWOP}}, 1, 1, 201},
      {"eleven categories", {{11, MODEL_GRADED}}, 1, 0, 0, {5}, 6},
      {"twelve categories", {{12, MODEL_GRADED}}, 1, 1, 202},
      {"ONEP polytomous", {{3, MODEL_ONEP}}, 1, 1, 230},
      {"TWOP polytomous", {{3, MODEL_TWOP}}, 1, 1, 231},
      {"THREEP polytomous", {{3, MODEL_THREEP}}, 1, 1, 232},
      {"FOURP polytomous", {{3, MODEL_FOURP}}, 1, 1, 233},
      {"RASCH polytomous", {{3, MODEL_RASCH}}, 1, 1, 234},
      {"ONEP with two factors", {{2, MODEL_ONEP}}, 2, 1, 212},
      {"RASCH then TWOP", {{2, MODEL_RASCH}, {2, MODEL_TWOP}}, 1, 1, 210},
      {"TWOP then RASCH", {{2, MODEL_TWOP}, {2, MODEL_RASCH}}, 1, 1, 210},
      {"RASCH with two factors", {{2, MODEL_RASCH}}, 2, 1, 211},
      {"GPC with PROBIT", {{3, MODEL_GPC, 0, LINK_PROBIT}}, 1, 1, 216},
      {"GPC with two factors", {{3, MODEL_GPC}}, 2, 1, 215},
      {"GPC then GRADED", {{3, MODEL_GPC}, {3, MODEL_GRADED}}, 1, 1, 214},
      {"GRADED then GPC", {{3, MODEL_GRADED}, {3, MODEL_GPC}}, 1, 1, 214},
      {"THREEP and FOURP", {{2, MODEL_THREEP}, {2, MODEL_FOURP}}, 1, 0, 0, {3, 4}, 6},
      {"an item without categories is refused", {{0, MODEL_GRADED}}, 1, 1, 203, {5}, 6},
  };
  for (const ModelCase &c : cases) {
    // The framework has already called SetUp once and will call TearDown once more at the end, so
    // the pair runs in this order. Without it, messages and flags such as rasch would pass from
    // one case to the next.
    TearDown();
    SetUp();
    lay_out(c.items, c.factors);
    EXPECT_EQ(check_item_response_models(state_), c.result) << c.what;
    // The whole list is compared, so a refused case must give its one message and no other.
    EXPECT_EQ(numbers_of(messages_), c.message == 0 ? std::vector<int>{} : std::vector<int>{c.message}) << c.what;
    if (c.result != 0) continue;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      // The model after the checks stands in two places, the code array and the item record, and
      // both must show a changed default.
      EXPECT_EQ(state_->group_model.item_model_codes[i], c.codes[i]) << c.what;
      EXPECT_EQ(state_->group_model.items[i].response_model, c.codes[i]) << c.what;
    }
    EXPECT_EQ(state_->model_block.resmodel_width, c.width) << c.what;
    EXPECT_EQ(state_->model_block.parameter_width, 12) << c.what;
    // Without a GROUP variable there is still one group entry, with value 0.
    EXPECT_EQ(state_->group_model.entry_count, 1) << c.what;
    EXPECT_EQ(state_->group_model.entries[0].value, 0) << c.what;
  }
}

TEST_F(ResponseModels, DistinctModelsAndTheFamilyFlags) {
  // Two items of the same model count as one model, which also sets single_response_model.
  lay_out({{2, MODEL_TWOP}, {2, MODEL_TWOP}}, 1);
  ASSERT_EQ(check_item_response_models(state_), 0);
  EXPECT_EQ(state_->model_block.model_count, 1);
  EXPECT_EQ(state_->model_block.single_response_model, 1);
  EXPECT_EQ(state_->model_block.first_model_code, MODEL_TWOP);
  EXPECT_EQ(state_->model_block.rasch, 0);

  TearDown();
  SetUp();
  lay_out({{3, MODEL_GPC}, {4, MODEL_GPC}}, 1);
  ASSERT_EQ(check_item_response_models(state_), 0);
  EXPECT_EQ(state_->model_block.partial_credit_family, 1);
  EXPECT_EQ(state_->model_block.resmodel_width, 3);

  TearDown();
  SetUp();
  // The second THREEP item adds no third code, so the list holds two models for three items.
  lay_out({{2, MODEL_THREEP}, {3, MODEL_GRADED}, {2, MODEL_THREEP}}, 1);
  ASSERT_EQ(check_item_response_models(state_), 0);
  EXPECT_EQ(state_->model_block.model_count, 2);
  EXPECT_EQ(state_->model_block.single_response_model, 0);
  EXPECT_EQ(std::vector<int>(state_->model_block.model_codes, state_->model_block.model_codes + 2),
            (std::vector<int>{MODEL_THREEP, MODEL_GRADED}));
}

TEST_F(ResponseModels, TheRaschFlagOfAnEarlierGroupCarriesOver) {
  lay_out({{2, MODEL_TWOP}}, 1);
  // The flag is set after lay_out and before the check. The one TWOP item would pass by itself; it
  // is refused with 210, the message for RASCH mixed with another model, because the check does
  // not clear the flag first.
  state_->model_block.rasch = 1;
  EXPECT_EQ(check_item_response_models(state_), 1);
  EXPECT_EQ(numbers_of(messages_), std::vector<int>{210});
}

}  // namespace
}  // namespace items_testing
