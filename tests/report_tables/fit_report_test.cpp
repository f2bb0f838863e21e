// The report after the fit, run in process over the host's output objects with
// an engine whose get_info serves planes given here: which folders and matrices
// appear for one or several groups and factors and each rotation, the result rule,
// NOPRINT, and the item-fit and curve messages.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "front/statements/option_codes.h"
#include "output/objects/output_context.h"
#include "output/tables/report_tables.h"
#include "report_fixture.h"

namespace report_testing {
namespace {

// What the fake engine serves and what it was asked. A plane left null is reported as not
// available, so a test chooses the available results by setting pointers.
struct FitEngine {
  const double *slopes = nullptr;
  const double *latent_cov = nullptr;
  const double *rotated_slopes = nullptr;
  const double *rotated_factor_cov = nullptr;
  int item_fit_status = 0;
  int item_fit_builds = 0;
  std::vector<int> queries;  // get_info codes in call order
};

// The engine callbacks ignore their instance argument and find the current fixture's data here;
// SetUp sets it and TearDown clears it.
FitEngine *g_fit = nullptr;

// Queries are recorded before they are answered, so refused ones are listed too. On success the
// caller gets a pointer to the test's own array, not a copy, so the array must outlive the report;
// on refusal *out is not written.
int fit_get_info(EngineInstance *, int code, void *out, uint32_t *, int) {
  g_fit->queries.push_back(code);
  const double *p = nullptr;
  switch (code) {
    case INFO_SLOPES: p = g_fit->slopes; break;
    case INFO_LATENT_COV: p = g_fit->latent_cov; break;
    case INFO_ROTATED_SLOPES: p = g_fit->rotated_slopes; break;
    case INFO_ROTATED_FACTOR_COV: p = g_fit->rotated_factor_cov; break;
    default: break;
  }
  if (p == nullptr) return static_cast<int>(STATUS_NOT_AVAILABLE);
  *static_cast<const double **>(out) = p;
  return 0;
}

int fit_build_item_fit(EngineInstance *) {
  ++g_fit->item_fit_builds;
  return g_fit->item_fit_status;
}

// SetUp and TearDown are also called from inside the tests, to start each case from a fresh state
// and report. Both must therefore work repeatedly on the same object, and every TearDown needs a
// SetUp after it, since the framework runs one more TearDown at the end.
class FitReport : public ReportTablesTest {
 protected:
  void SetUp() override {
    ReportTablesTest::SetUp();
    // A report that also writes HTML, where folders show as nested sections.
    report_->end_step();
    report_.reset();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/fit-report-XXXXXX";
    directory_ = mkdtemp(pattern);
    vekhost::output::ReportOptions options;
    options.listing = &listing_;
    options.html_path = directory_ + "/report.html";
    report_ = std::make_unique<vekhost::output::Report>(options);
    ASSERT_TRUE(report_->ok()) << report_->error();
    report_->begin_step();
    ASSERT_EQ(create_output_context(state_), 0);

    methods_.get_info = fit_get_info;
    methods_.build_item_fit = fit_build_item_fit;
    // Clears planes, counters and queries left by an earlier case in the same test.
    fit_ = FitEngine{};
    g_fit = &fit_;
    // The third value is the length of the name, so it has to change with the text: 2 for "x1", 10
    // for "item_three".
    items_[0] = {1, "x1", 2, 5};
    items_[1] = {1, "x2", 2, 5};
    items_[2] = {1, "item_three", 10, 5};
    state_->roles.var.count = 3;
    state_->roles.var.names = items_;
    factors_[0] = {0, "F1", 2, 0};
    factors_[1] = {0, "F2", 2, 1};
    structure_.factors = factors_;
    structure_.factor_count = 2;
    state_->structure.factor_structure = &structure_;
    state_->group_model.group_count = 1;
    factors(2);
  }
  void TearDown() override {
    g_fit = nullptr;
    ReportTablesTest::TearDown();
    // The directory goes last, after the base class has finished with the report whose HTML file
    // lies in it.
    std::filesystem::remove_all(directory_);
  }

  // The factor count is kept in the model block and in the factor structure; both are set here so
  // that they agree.
  void factors(int count) {
    state_->model_block.factor_count = count;
    structure_.factor_count = count;
  }
  void several_groups() {
    two_groups();
    state_->model_block.multi_group = 1;
  }
  // Marks the rotation as done as well as requested. The case for ROTATE=NONE needs that flag off,
  // so the table of rotations sets its fields itself.
  void exploratory_rotation(int method) {
    state_->exploratory = 1;
    state_->model_block.exploratory = 1;
    state_->model_block.rotate = 1;
    state_->model_block.rotation_method = method;
  }

  // Folders as "name{ ... }" around the names of the tables and matrices printed.
  std::string outline() {
    // Closing completes the HTML file before it is read, so outline() must come after everything
    // the test wants printed.
    report_->close();
    std::ifstream in(directory_ + "/report.html");
    std::stringstream content;
    content << in.rdbuf();
    const std::string html = content.str();
    // Group 1 holds a folder's name and group 2 a table's; a closing section tag matches with
    // neither.
    static const std::regex mark(
        R"re(<section class="folder" data-name="([^"]*)">|</section>|<table class="vek-table" data-name="([^"]*)")re");
    std::string out;
    // Counts open folders only. A folder A holding table T, inside the step's section, gives "A{ T
    // }": the first closing tag takes the depth from 1 to 0, and the step's own is then skipped.
    int depth = 0;  // the step's own section closes too
    for (std::sregex_iterator it(html.begin(), html.end(), mark), end; it != end; ++it) {
      const std::smatch &m = *it;
      if (!m[1].matched && !m[2].matched && depth == 0) continue;
      if (!out.empty()) out += ' ';
      if (m[1].matched) {
        out += m[1].str() + "{";
        ++depth;
      } else if (m[2].matched) {
        out += m[2].str();
      } else {
        out += "}";
        --depth;
      }
    }
    return out;
  }

  std::string directory_;
  FitEngine fit_;
  NameEntry items_[3]{};
  NameEntry factors_[2]{};
  FactorStructure structure_{};
  // Three items by two factors: per group three planes of final slopes, one plane
  // of rotated slopes; packed 2 x 2 covariances in three planes, one plane rotated.
  std::vector<double> slopes_ = std::vector<double>(2 * 3 * 6, 0.5);
  std::vector<double> rotated_ = std::vector<double>(2 * 6, 0.25);
  // Two groups, three planes, and three values for each packed symmetric 2 x 2 matrix.
  std::vector<double> cov_ = std::vector<double>(2 * 3 * 3, 0.1);
  std::vector<double> rotated_cov_ = std::vector<double>(2 * 3, 1.0);
};

// One printed item per case: what the EstimationResults folder holds for two factors.
TEST_F(FitReport, EstimationResultsFollowTheModelAndItsRotation) {
  struct Case {
    const char *what;
    bool exploratory;
    int rotation;  // 0: no rotation done
    bool covariances;
    const char *expected;
  };
  const Case cases[] = {
      {"confirmatory, no rotation", false, 0, false, "FitStatistics{ } EstimationResults{ Slope }"},
      {"exploratory VARIMAX", true, ROTATE_VARIMAX, false, "FitStatistics{ } EstimationResults{ SlopeRot }"},
      {"exploratory PROMAX", true, ROTATE_PROMAX, false,
       "FitStatistics{ } EstimationResults{ SlopeRot FactorCovRot }"},
      {"exploratory OBPARSIMAX", true, ROTATE_OBPARSIMAX, false,
       "FitStatistics{ } EstimationResults{ SlopeRot FactorCovRot }"},
      {"exploratory QUARTIMIN", true, ROTATE_QUARTIMIN, false, "FitStatistics{ } EstimationResults{ SlopeRot }"},
      {"exploratory ROTATE=NONE", true, ROTATE_NONE, false, "FitStatistics{ } EstimationResults{ Slope }"},
      {"confirmatory with covariances", false, 0, true, "FitStatistics{ } EstimationResults{ Slope FactorCov }"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // All four planes are served in every case, so the difference between the outlines comes from
    // the model settings and not from missing results.
    fit_.slopes = slopes_.data();
    fit_.rotated_slopes = rotated_.data();
    fit_.latent_cov = cov_.data();
    fit_.rotated_factor_cov = rotated_cov_.data();
    if (c.exploratory) {
      state_->exploratory = 1;
      state_->model_block.rotation_method = c.rotation;
      // Rotation counts as done only for a real method. PROMAX and OBPARSIMAX then print rotated
      // factor covariances beside the slopes, while VARIMAX and QUARTIMIN print the slopes alone
      // although the covariance plane is there.
      state_->model_block.rotate = c.rotation != 0 && c.rotation != ROTATE_NONE;
    }
    state_->covariance_specified = c.covariances;
    EXPECT_EQ(report_fit_results(state_), 0);
    EXPECT_EQ(outline(), c.expected);
  }
}

TEST_F(FitReport, RotatedSlopesOfTwoGroupsSitInTheirFolderTitledByGroup) {
  several_groups();
  exploratory_rotation(ROTATE_PROMAX);
  // Group 2's plane differs so that the plane stride can be seen.
  for (int i = 6; i < 12; ++i) rotated_[static_cast<size_t>(i)] = 0.75;
  fit_.rotated_slopes = rotated_.data();
  fit_.rotated_factor_cov = rotated_cov_.data();
  EXPECT_EQ(report_fit_results(state_), 0);
  const std::string text = listing();
  const size_t first = text.find("Rotated Item Slope Estimates for g = 1");
  const size_t second = text.find("Rotated Item Slope Estimates for g = 2");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  // Item names are padded to the longest, "item_three".
  EXPECT_NE(text.find("item_three"), std::string::npos);
  // The text between the two titles is group 1's matrix: it must show 0.25 and no 0.75. A wrong
  // stride would bring the same values under both titles.
  EXPECT_NE(text.substr(first, second - first).find("0.25000"), std::string::npos) << text;
  EXPECT_EQ(text.substr(first, second - first).find("0.75000"), std::string::npos) << text;
  EXPECT_NE(text.substr(second).find("0.75000"), std::string::npos) << text;
  EXPECT_EQ(outline(),
            // The empty "Group" folder is that of the parameter estimates, which this engine lacks.
            "FitStatistics{ } EstimationResults{ Group{ } SlopeRotated{ SlopeRot SlopeRot } "
            "FactorCovRotated{ FactorCovRot FactorCovRot } }");
}

TEST_F(FitReport, ResultIsTheStatusOfTheLastSectionThatRan) {
  exploratory_rotation(ROTATE_VARIMAX);
  // The rotation failed in the engine: no rotated slopes.
  fit_.latent_cov = cov_.data();
  state_->covariance_specified = 1;
  // The slopes are missing but the covariance matrix after them prints, and that later success is
  // the result.
  EXPECT_EQ(report_fit_results(state_), 0);
  EXPECT_EQ(outline(), "FitStatistics{ } EstimationResults{ FactorCov }");

  TearDown();
  SetUp();
  exploratory_rotation(ROTATE_VARIMAX);
  // Nothing is served this time, so no later section covers the missing slopes and the result is
  // 1.
  EXPECT_EQ(report_fit_results(state_), 1);

  TearDown();
  SetUp();
  // A missing unrotated slope matrix followed by a printed factor-covariance matrix.
  fit_.latent_cov = cov_.data();
  // Free latent covariances ask for the factor-covariance matrix just as covariance_specified does
  // above.
  state_->model_block.free_latent_covariances = 1;
  EXPECT_EQ(report_fit_results(state_), 0);
  TearDown();
  SetUp();
  EXPECT_EQ(report_fit_results(state_), 1);
}

TEST_F(FitReport, NoprintPrintsNothingAndAsksTheEngineNothing) {
  state_->options.noprint = 1;
  // Everything that could print or warn is switched on, to show that NOPRINT overrides it. Even
  // the FitStatistics folder, which otherwise appears empty, is absent from the outline.
  state_->model_block.print_flags[PRINT_ALL] = 1;
  state_->model_block.item_fit = 1;
  several_groups();
  exploratory_rotation(ROTATE_PROMAX);
  EXPECT_EQ(report_fit_results(state_), 0);
  EXPECT_TRUE(fit_.queries.empty());
  EXPECT_EQ(fit_.item_fit_builds, 0);
  EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
  EXPECT_EQ(outline(), "");
}

TEST_F(FitReport, ItemFitNeedsOneFactorAndABinaryItem) {
  struct Case {
    const char *what;
    int factors;
    bool all_polytomous;
    int build_status;
    const char *message;  // empty: none
    int builds;
    bool table_asked;
  };
  const Case cases[] = {
      {"two factors", 2, false, 0, "more than one factor", 0, false},
      {"only polytomous items", 1, true, 0, "more than two response categories", 0, false},
      {"one factor with a binary item", 1, false, 0, "", 1, true},
      {"build fails", 1, false, 3, "", 1, false},
  };
  // The item-fit table is asked for only after a successful build. With too many factors or no
  // binary item a message replaces the build; a build that returns 3 gives no message, and its
  // status does not become the report's result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    factors(c.factors);
    state_->model_block.item_fit = 1;
    state_->model_block.all_polytomous = c.all_polytomous;
    fit_.item_fit_status = c.build_status;
    // Keeps the two-factor case at 0, since a two-factor report without slopes returns 1.
    fit_.slopes = slopes_.data();
    EXPECT_EQ(report_fit_results(state_), 0);
    EXPECT_EQ(fit_.item_fit_builds, c.builds);
    const bool asked = std::find(fit_.queries.begin(), fit_.queries.end(), INFO_ITEM_FIT) != fit_.queries.end();
    EXPECT_EQ(asked, c.table_asked);
    const std::string log = log_text();
    if (c.message[0] != '\0')
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    else
      EXPECT_EQ(log.find("Item fit"), std::string::npos) << log;
  }
  // Without the engine's slot nothing is built and nothing is said.
  TearDown();
  SetUp();
  factors(1);
  state_->model_block.item_fit = 1;
  methods_.build_item_fit = nullptr;
  EXPECT_EQ(report_fit_results(state_), 0);
  EXPECT_EQ(std::count(fit_.queries.begin(), fit_.queries.end(), INFO_ITEM_FIT), 0);
  EXPECT_EQ(log_text().find("Item fit"), std::string::npos) << log_text();
}

TEST_F(FitReport, CurvesThatCannotBeDrawnAreNamedGroupsFirst) {
  struct Case {
    const char *what;
    bool groups;
    int factors;
    bool all, icc, iic, tic;
    std::vector<std::string> expected;
    int result;  // the curve that runs finds no item values in this engine: 1
  };
  const std::string groups_icc = "Item characteristic curves are not drawn for a model with several groups";
  const std::string groups_iic = "Item information curves are not drawn for a model with several groups";
  const std::string groups_tic = "The test information curve is not drawn for a model with several groups";
  const std::string factors_icc = "Item characteristic curves are not drawn for a model with more than one factor";
  const std::string factors_iic = "Item information curves are not drawn for a model with more than one factor";
  const std::string factors_tic = "The test information curve is not drawn for a model with more than one factor";
  const Case cases[] = {
      {"ALL, two groups, one factor", true, 1, true, false, false, false, {groups_icc, groups_iic, groups_tic}, 0},
      {"ALL, one group, two factors", false, 2, true, false, false, false, {factors_icc, factors_iic, factors_tic}, 0},
      {"ALL, two groups, two factors", true, 2, true, false, false, false,
       {groups_icc, groups_iic, groups_tic, factors_icc, factors_iic, factors_tic}, 0},
      {"IIC and TIC, two groups", true, 1, false, false, true, true, {groups_iic, groups_tic}, 0},
      {"ICC, one group, one factor", false, 1, false, true, false, false, {}, 1},
  };
  // Every message that can occur, used below to check that none appears beyond the expected ones.
  const std::string all[] = {groups_icc, groups_iic, groups_tic, factors_icc, factors_iic, factors_tic};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    if (c.groups) several_groups();
    factors(c.factors);
    // Fetched inside the loop because the SetUp above has just prepared the state anew.
    uint8_t *flags = state_->model_block.print_flags;
    flags[PRINT_ALL] = c.all;
    flags[PRINT_ICC] = c.icc;
    flags[PRINT_IIC] = c.iic;
    flags[PRINT_TIC] = c.tic;
    fit_.slopes = slopes_.data();
    EXPECT_EQ(report_fit_results(state_), c.result);
    const std::string log = log_text();
    // Each search starts after the previous match, so the messages must come in the listed order:
    // those about groups before those about factors.
    size_t at = 0;
    for (const std::string &message : c.expected) {
      const size_t found = log.find(message, at);
      ASSERT_NE(found, std::string::npos) << message << "\n" << log;
      at = found + message.size();
    }
    int given = 0;
    // Adds 1 for each known message found. With the ordered search above, an equal count means
    // that exactly the expected messages were given.
    for (const std::string &message : all) given += log.find(message) != std::string::npos;
    EXPECT_EQ(given, static_cast<int>(c.expected.size())) << log;
  }
}

}  // namespace
}  // namespace report_testing
