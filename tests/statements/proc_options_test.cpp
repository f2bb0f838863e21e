// PROC options through the host parser: every option and alias lands in its
// field, the defaults, the curve ranges and priors that fail, the conflicts with
// INMODEL= and OUT=, the plot requests, and the statement steps' return codes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front/run/prepare_by_group.h"
#include "front/run/statement_steps.h"
#include "front/statements/option_codes.h"
#include "front/statements/proc_options_reader.h"
#include "host/kernel/host_session.h"
#include "host/kernel/service_tables.h"
#include "include/missing_values.h"
#include "tests/statements/statements_fixture.h"

namespace {

using statements_test::StatementsTest;

// Two observations, with f, w and g beside the items; the tests below use f as a FREQ variable and
// g as a GROUP variable.
const char kItems[] = "id,a1,a2,a3,f,w,g\np1,1,0,1,2,1.5,1\np2,0,1,1,1,0.5,2\n";
// One row holding NFACTOR=1, which tests refer to as INMODEL=model.
const char kModel[] = "_TYPE_,_NAME_,_EST_\nMODEL,NFACTOR,1\n";

// Shared set-up for the option tests. A test parses a PROC step, lets the reader fill state_, then
// inspects the fields and the messages. Neither read() nor block() resets anything, so a test that
// reads twice has to call reset_state() between the two reads, and clear_messages() as well if it
// checks messages.
class ProcOptions : public StatementsTest {
 protected:
  // The base set-up comes first so that whatever it prepares is in place before the data sets are
  // written.
  void SetUp() override {
    StatementsTest::SetUp();
    write_data_set("items", kItems);
    write_data_set("model", kModel);
  }
  // Parses "PROC VEK DATA=items <options>;" and the further statements, then reads the options.
  int read(const std::string &options, const std::string &statements = "VAR a1 a2;") {
    // EXPECT and not ASSERT, because the fatal gtest macros return without a value and so need a
    // void function. After a failed parse the reader still runs, so its return code means little
    // when this line has failed.
    EXPECT_TRUE(parse("PROC VEK DATA=items " + options + "; " + statements)) << options;
    return read_proc_options(&state_);
  }
  const ModelBlock &block() const { return state_.model_block; }
};

using Field = double (*)(const ProcState &);

// One table row: the option text, a function that fetches one field, and the value expected there.
// Fields come back as double so that counts, enum codes, characters and real numbers fit one
// table; RORDER=DATA, for instance, is compared as the character code of 'D'. Field is a plain
// function pointer, so a lambda in a row must not capture anything.
struct OptionCase {
  const char *options;
  Field field;
  double expected;
};

// The named getters serve fields that many rows share; a field needed by a few rows gets a lambda
// in the row itself.
double technique(const ProcState &s) { return s.model_block.technique; }
double em_technique(const ProcState &s) { return s.model_block.em_technique; }
double rotation(const ProcState &s) { return s.model_block.rotation_method; }
double response_model(const ProcState &s) { return s.options.response_model; }
// The three indexed getters take a second argument and so do not match Field; rows wrap them in a
// lambda that fixes the index.
double opt(const ProcState &s, int i) { return s.model_block.opt_criteria[i]; }
double em(const ProcState &s, int i) { return s.model_block.em_criteria[i]; }
double flag(const ProcState &s, int i) { return s.model_block.print_flags[i]; }

// Every option of the PROC statement under each of its names.
const OptionCase kOptions[] = {
    {"RORDER=DATA", [](const ProcState &s) -> double { return s.response_order; }, 'D'},
    {"RORDER=FORMATTED", [](const ProcState &s) -> double { return s.response_order; }, 'M'},
    {"RORDER=FREQ", [](const ProcState &s) -> double { return s.response_order; }, 'F'},
    {"RORDER=INTERNAL", [](const ProcState &s) -> double { return s.response_order; }, 'I'},
    {"DESCENDING", [](const ProcState &s) -> double { return s.descending; }, 1},
    {"DESC", [](const ProcState &s) -> double { return s.descending; }, 1},
    {"NFACTOR=3", [](const ProcState &s) -> double { return s.options.nfactor; }, 3},
    {"NFACT=2", [](const ProcState &s) -> double { return s.factor_count; }, 2},
    {"NFAC=4", [](const ProcState &s) -> double { return s.options.nfactor_given; }, 1},
    {"ROTATE=QUARTIMAX", rotation, ROTATE_QUARTIMAX},
    {"R=Q", rotation, ROTATE_QUARTIMAX},
    {"ROTATE=QMAX", rotation, ROTATE_QUARTIMAX},
    {"ROTATE=V", rotation, ROTATE_VARIMAX},
    {"ROTATE=BIQMAX", rotation, ROTATE_BIQUARTIMAX},
    {"ROTATE=E", rotation, ROTATE_EQUAMAX},
    {"ROTATE=PA", rotation, ROTATE_PARSIMAX},
    {"ROTATE=PROMAX", rotation, ROTATE_PROMAX},
    {"ROTATE=QMIN", rotation, ROTATE_QUARTIMIN},
    {"ROTATE=BIQMIN", rotation, ROTATE_BIQUARTIMIN},
    {"ROTATE=CVMIN", rotation, ROTATE_COVARIMIN},
    {"ROTATE=OQMAX", rotation, ROTATE_OBQUARTIMAX},
    {"ROTATE=OV", rotation, ROTATE_OBVARIMAX},
    {"ROTATE=OBIQMAX", rotation, ROTATE_OBBIQUARTIMAX},
    {"ROTATE=OE", rotation, ROTATE_OBEQUAMAX},
    {"ROTATE=OPA", rotation, ROTATE_OBPARSIMAX},
    {"ROTATE=VARIMAX", rotation, ROTATE_VARIMAX},
    {"ROTATE=BIQUARTIMAX", rotation, ROTATE_BIQUARTIMAX},
    {"ROTATE=EQUAMAX", rotation, ROTATE_EQUAMAX},
    {"ROTATE=PARSIMAX", rotation, ROTATE_PARSIMAX},
    {"ROTATE=N", rotation, ROTATE_NONE},
    {"ROTATE=P", rotation, ROTATE_PROMAX},
    {"ROTATE=QUARTIMIN", rotation, ROTATE_QUARTIMIN},
    {"ROTATE=BIQUARTIMIN", rotation, ROTATE_BIQUARTIMIN},
    {"ROTATE=COVARIMIN", rotation, ROTATE_COVARIMIN},
    {"ROTATE=OBQUARTIMAX", rotation, ROTATE_OBQUARTIMAX},
    {"ROTATE=OBVARIMAX", rotation, ROTATE_OBVARIMAX},
    {"ROTATE=OBBIQUARTIMAX", rotation, ROTATE_OBBIQUARTIMAX},
    {"ROTATE=OBEQUAMAX", rotation, ROTATE_OBEQUAMAX},
    {"ROTATE=OBPARSIMAX", rotation, ROTATE_OBPARSIMAX},
    {"ROTATE=V", [](const ProcState &s) -> double { return s.model_block.rotation_given; }, 1},
    {"ROTATE=NONE", [](const ProcState &s) -> double { return s.model_block.rotate; }, 0},
    {"ROTATE=PROMAX", [](const ProcState &s) -> double { return s.model_block.rotate; }, 1},
    {"RITER=25", [](const ProcState &s) -> double { return s.model_block.rotation_iterations; }, 25},
    {"RCONV=1e-6", [](const ProcState &s) -> double { return s.model_block.rotation_convergence; }, 1e-6},
    {"RCONVERGE=0.01", [](const ProcState &s) -> double { return s.model_block.rotation_convergence; }, 0.01},
    {"LINK=PROBIT", [](const ProcState &s) -> double { return s.options.link; }, 1},
    {"LINK=PROB", [](const ProcState &s) -> double { return s.options.link; }, 1},
    {"LINK=LOGISTIC", [](const ProcState &s) -> double { return s.options.link; }, 0},
    {"LINK=LOGIT", [](const ProcState &s) -> double { return s.options.link_given; }, 1},
    {"RESFUNC=GRADED", response_model, MODEL_GRADED},
    {"RESFUNC=NOMINAL", response_model, MODEL_NOMINAL},
    {"RESFUNC=ONEP", response_model, MODEL_ONEP},
    {"RESFUNC=THREEP", response_model, MODEL_THREEP},
    {"RESFUNC=TWOP", response_model, MODEL_TWOP},
    {"RESFUNCTION=RASCH", response_model, MODEL_RASCH},
    {"RESPONSE=NOM", response_model, MODEL_NOMINAL},
    {"RESFUNC=GR", response_model, MODEL_GRADED},
    {"RESFUNC=GPC", response_model, MODEL_GPC},
    {"RESFUNC=FOURP", response_model, MODEL_FOURP},
    {"ITEMFIT", [](const ProcState &s) -> double { return s.model_block.item_fit; }, 1},
    {"TECHNIQUE=EM", technique, TECH_EM},
    {"TECH=NR", technique, TECH_NEWRAP},
    {"OMETHOD=NRRIDG", technique, TECH_NRRIDG},
    {"TECH=QN", technique, TECH_QUANEW},
    {"TECH=CG", technique, TECH_CONGRA},
    {"TECH=NMST", technique, TECH_NMSIMPT},
    {"TECH=NONE", technique, TECH_NONE},
    {"TECH=NON", technique, TECH_NONE},
    {"TECH=NO", technique, TECH_NONE},
    {"TECH=NEWRAP", technique, TECH_NEWRAP},
    {"TECH=NRR", technique, TECH_NRRIDG},
    {"TECH=QUANEW", technique, TECH_QUANEW},
    {"TECH=CONGRA", technique, TECH_CONGRA},
    {"TECH=NMSIMPT", technique, TECH_NMSIMPT},
    {"MTECH=NR", em_technique, TECH_NEWRAP},
    {"MTECH=NRRIDG", em_technique, TECH_NRRIDG},
    {"MTECH=QUANEW", em_technique, TECH_QUANEW},
    {"MTECH=QN", em_technique, TECH_QUANEW},
    {"MTECH=NEWRAP", em_technique, TECH_NEWRAP},
    {"MTECH=NRR", em_technique, TECH_NRRIDG},
    {"NOAD", [](const ProcState &s) -> double { return s.model_block.adaptive_quadrature; }, 0},
    {"QCHECK", [](const ProcState &s) -> double { return s.model_block.quadrature_check; }, 1},
    {"QFAC=7", [](const ProcState &s) -> double { return s.model_block.quadrature_step; }, 7},
    {"QMAX=21", [](const ProcState &s) -> double { return s.model_block.quadrature_max; }, 21},
    {"QMIN=3", [](const ProcState &s) -> double { return s.model_block.quadrature_min; }, 3},
    {"QPOINTS=15", [](const ProcState &s) -> double { return s.model_block.quadrature_points; }, 15},
    {"QTOL=0.001", [](const ProcState &s) -> double { return s.model_block.quadrature_tolerance; }, 0.001},
    {"ADQTOL=0.5", [](const ProcState &s) -> double { return s.model_block.adaptive_tolerance; }, 0.5},
    {"CHECKDERIVATIVE", [](const ProcState &s) -> double { return s.model_block.derivative_check; }, 1},
    {"CD", [](const ProcState &s) -> double { return s.model_block.derivative_check; }, 1},
    {"MAXCYCLE=5", [](const ProcState &s) -> double { return s.model_block.restart_limit; }, 5},
    {"MAXCY=6", [](const ProcState &s) -> double { return s.model_block.restart_limit; }, 6},
    {"MAXIT=50", [](const ProcState &s) { return opt(s, OPT_MAX_ITERATIONS); }, 50},
    {"MAXITER=50", [](const ProcState &s) { return em(s, EM_MAX_CYCLES); }, 50},
    {"MAXFUNC=99", [](const ProcState &s) { return opt(s, OPT_MAX_FUNCTION_CALLS); }, 99},
    {"MAXFU=98", [](const ProcState &s) { return opt(s, OPT_MAX_FUNCTION_CALLS); }, 98},
    {"FCONV=1e-8", [](const ProcState &s) { return opt(s, OPT_FCONV); }, 1e-8},
    {"FTOL=2e-8", [](const ProcState &s) { return opt(s, OPT_FCONV); }, 2e-8},
    {"ABSFCONV=0.1", [](const ProcState &s) { return opt(s, OPT_ABSFCONV); }, 0.1},
    {"ABSFTOL=0.2", [](const ProcState &s) { return opt(s, OPT_ABSFCONV); }, 0.2},
    {"GCONV=1e-7", [](const ProcState &s) { return opt(s, OPT_GCONV); }, 1e-7},
    {"GTOL=2e-7", [](const ProcState &s) { return opt(s, OPT_GCONV); }, 2e-7},
    {"ABSGCONV=1e-5", [](const ProcState &s) { return opt(s, OPT_ABSGCONV); }, 1e-5},
    {"ABSGTOL=2e-5", [](const ProcState &s) { return opt(s, OPT_ABSGCONV); }, 2e-5},
    {"MFCONV=0.3", [](const ProcState &s) { return em(s, EM_MFCONV); }, 0.3},
    {"MFTOL=0.4", [](const ProcState &s) { return em(s, EM_MFCONV); }, 0.4},
    {"ABSMFCONV=0.5", [](const ProcState &s) { return em(s, EM_ABSMFCONV); }, 0.5},
    {"ABSMFTOL=0.6", [](const ProcState &s) { return em(s, EM_ABSMFCONV); }, 0.6},
    {"MGCONV=0.7", [](const ProcState &s) { return em(s, EM_MGCONV); }, 0.7},
    {"MGTOL=0.8", [](const ProcState &s) { return em(s, EM_MGCONV); }, 0.8},
    {"ABSMGCONV=0.9", [](const ProcState &s) { return em(s, EM_ABSMGCONV); }, 0.9},
    {"ABSMGTOL=1.1", [](const ProcState &s) { return em(s, EM_ABSMGCONV); }, 1.1},
    {"MAXMITER=30", [](const ProcState &s) { return em(s, EM_MAX_M_ITERATIONS); }, 30},
    {"MAXMIT=31", [](const ProcState &s) { return em(s, EM_MAX_M_ITERATIONS); }, 31},
    {"MAXMFUNC=40", [](const ProcState &s) { return em(s, EM_MAX_M_FUNCTION_CALLS); }, 40},
    {"MAXMFN=41", [](const ProcState &s) { return em(s, EM_MAX_M_FUNCTION_CALLS); }, 41},
    {"ABSPCONV=0.002", [](const ProcState &s) { return em(s, EM_ABSPCONV); }, 0.002},
    {"ABSPTOL=0.003", [](const ProcState &s) { return em(s, EM_ABSPCONV); }, 0.003},
    {"PINITIAL", [](const ProcState &s) { return flag(s, PRINT_PINITIAL); }, 1},
    {"NOPRINT", [](const ProcState &s) { return flag(s, PRINT_NOPRINT); }, 1},
    {"NOP", [](const ProcState &s) -> double { return s.options.noprint; }, 1},
    {"NOITPRINT", [](const ProcState &s) { return flag(s, PRINT_NOITPRINT); }, 1},
    {"NOITP", [](const ProcState &s) -> double { return s.model_block.print_iteration_history; }, 0},
    {"POLYCHORIC", [](const ProcState &s) { return flag(s, PRINT_POLYCHORIC_TABLE); }, 1},
    {"PLCORR", [](const ProcState &s) { return flag(s, PRINT_POLYCHORIC_TABLE); }, 1},
    {"ITEMSTAT", [](const ProcState &s) -> double { return s.model_block.item_statistics; }, 1},
    {"ITEMSTAT(NPARTITION=3)", [](const ProcState &s) -> double { return s.model_block.itemstat_partitions; }, 3},
    {"ITEMSTAT(TIES=HIGH)", [](const ProcState &s) -> double { return s.model_block.itemstat_ties; }, TIES_HIGH},
    {"ITEMSTAT(TIES=LOW)", [](const ProcState &s) -> double { return s.model_block.itemstat_ties; }, TIES_LOW},
    {"ITEMSTAT(TIES=DENSE)", [](const ProcState &s) -> double { return s.model_block.itemstat_ties; }, TIES_DENSE},
    {"NOPRIOR", [](const ProcState &s) -> double { return s.model_block.no_priors; }, 1},
    {"GUESSPRIOR=(0.25, 10)", [](const ProcState &s) { return s.options.priors[0]; }, 0.25},
    {"GUESSINGPRIOR=(0.25, 10)", [](const ProcState &s) { return s.options.priors[1]; }, 10},
    {"CEILPRIOR=(0.8, 5)", [](const ProcState &s) { return s.options.priors[2]; }, 0.8},
    {"CEILINGPRIOR=[0.8, 5]", [](const ProcState &s) { return s.options.priors[3]; }, 5},
    {"SLOPEPRIOR=(1.5, 2)", [](const ProcState &s) { return s.options.priors[4]; }, 1.5},
    {"LOADINGPRIOR=(-1, 4)", [](const ProcState &s) { return s.model_block.prior_options[5]; }, 4},
    {"GUESSPRIOR=(,30)", [](const ProcState &s) { return s.options.priors[0]; }, 0.2},
    {"GUESSPRIOR=(,30)", [](const ProcState &s) { return s.options.priors[1]; }, 30},
    {"PLOTS=ICC", [](const ProcState &s) { return flag(s, PRINT_ICC); }, 1},
    {"PLOT=SCREE", [](const ProcState &s) { return flag(s, PRINT_SCREE); }, 1},
    {"PLOTS=IIC(UNPACK)", [](const ProcState &s) { return flag(s, PRINT_IIC_UNPACK); }, 1},
    {"PLOTS=ICC(UNPACKPANEL)", [](const ProcState &s) { return flag(s, PRINT_ICC_UNPACK); }, 1},
    {"PLOTS=SCREE(UNPACK)", [](const ProcState &s) { return flag(s, PRINT_SCREE_UNPACK); }, 1},
    {"PLOTS(UNPACK)=TIC", [](const ProcState &s) { return flag(s, PRINT_UNPACK); }, 1},
    {"PLOTS=TIC", [](const ProcState &s) { return flag(s, PRINT_TIC); }, 1},
    {"PLOTS=PLCORR", [](const ProcState &s) { return flag(s, PRINT_POLYCHORIC_PLOT); }, 1},
    {"PLOTS=POLYCHORIC(OUTLINE=OFF)", [](const ProcState &s) { return flag(s, PRINT_OUTLINE); }, 0},
    {"PLOTS=POLYCHORIC(OUTLINE=ON)", [](const ProcState &s) { return flag(s, PRINT_OUTLINE); }, 1},
    {"PLOTS=POLYCHORIC(FUZZ=0.3)", [](const ProcState &s) { return s.model_block.fuzz; }, 0.3},
    {"PLOTS=ALL", [](const ProcState &s) { return flag(s, PRINT_IIC); }, 1},
    {"PLOTS=ALL", [](const ProcState &s) { return flag(s, PRINT_POLYCHORIC_PLOT); }, 1},
    {"PLOTS(XVIEWMIN=-4 XVIEWMAX=3)", [](const ProcState &s) { return s.model_block.xview[XVIEW_TIC_MAX]; }, 3},
    {"PLOTS=ICC(XVIEWMIN=-2)", [](const ProcState &s) { return s.model_block.xview[XVIEW_ICC_MIN]; }, -2},
    {"PLOTS=IIC(XVIEWMAX=4)", [](const ProcState &s) { return s.model_block.xview[XVIEW_IIC_MAX]; }, 4},
    {"PLOTS=TIC(XVIEWMIN=-1)", [](const ProcState &s) { return s.model_block.xview[XVIEW_TIC_MIN]; }, -1},
    {"PLOTS(XVIEWMIN=-3)=ICC(XVIEWMIN=-1)", [](const ProcState &s) { return s.model_block.xview[XVIEW_ICC_MIN]; },
     -3},
    {"PLOTS(XVIEWMIN=-3)=ICC(XVIEWMIN=-1)", [](const ProcState &s) { return s.model_block.xview[XVIEW_ICC_MAX]; },
     5},
};

// Rows are independent of each other. An option that takes several values or touches several
// fields appears in several rows, each checking one field: GUESSPRIOR=(,30) has one row showing
// that the omitted mean keeps its default 0.2 and another showing that 30 is stored.
TEST_F(ProcOptions, EveryOptionAndAliasLandsInItsField) {
  for (const OptionCase &c : kOptions) {
    // Without the reset a field set by an earlier row could satisfy a later one, for example
    // NOPRINT before NOP.
    reset_state();
    // ASSERT ends the whole loop here, since the fields mean nothing after a failed read; a wrong
    // field below is recorded and the loop goes on.
    ASSERT_EQ(read(c.options), 0) << c.options;
    // The comparison allows a few units in the last place, so a parsed value such as 1e-6 need not
    // match the literal bit for bit.
    EXPECT_DOUBLE_EQ(c.field(state_), c.expected) << c.options;
  }
}

// Pins what the reader stores when the PROC statement has nothing but DATA=. Changing a default in
// the reader means changing it here, and also checking the dependent defaults tested further down.
TEST_F(ProcOptions, DefaultsWithoutOptions) {
  ASSERT_EQ(read(""), 0);
  const ModelBlock &b = block();
  // 'M' is the code that RORDER=FORMATTED stores, so leaving the option out equals asking for
  // formatted order.
  EXPECT_EQ(state_.response_order, 'M');
  EXPECT_EQ(state_.descending, 0);
  EXPECT_EQ(state_.options.nfactor, 1);
  EXPECT_EQ(state_.options.link, 0);
  EXPECT_EQ(state_.options.response_model, MODEL_GRADED);
  EXPECT_EQ(b.rotation_method, ROTATE_VARIMAX);
  // rotate is 1 because a rotation method other than NONE is in force; ROTATE=NONE turns it to 0.
  EXPECT_EQ(b.rotate, 1);
  EXPECT_EQ(b.rotation_iterations, 1000);
  EXPECT_DOUBLE_EQ(b.rotation_convergence, 1e-9);
  // No scoring method is chosen until OUT= is given; DependentDefaults shows the change.
  EXPECT_EQ(b.scoring_method, SCORE_NONE);
  EXPECT_EQ(b.compute_scores, 0);
  EXPECT_EQ(b.technique, TECH_QUANEW);
  EXPECT_EQ(b.em_technique, TECH_QUANEW);
  EXPECT_EQ(b.adaptive_quadrature, 1);
  // The reader's 10, 31 and 1 are provisional: apply_quadrature_defaults replaces the ones not
  // given when the factor count is 0, 1 or 2.
  EXPECT_EQ(b.quadrature_step, 10);
  EXPECT_EQ(b.quadrature_max, 31);
  EXPECT_EQ(b.quadrature_min, 1);
  // Zero stands for "not given". It cannot be confused with a request, because the parser refuses
  // QPOINTS=0.
  EXPECT_EQ(b.quadrature_points, 0);
  EXPECT_DOUBLE_EQ(b.quadrature_tolerance, 1e-4);
  EXPECT_DOUBLE_EQ(b.adaptive_tolerance, 0.1);
  EXPECT_EQ(b.restart_limit, 20);
  // Criteria that were not given hold a missing value, which is a NaN. NaN is unequal even to
  // itself, so the check needs isnan; an equality test would fail on a correct default.
  for (int i : {OPT_MAX_ITERATIONS, OPT_MAX_FUNCTION_CALLS, OPT_UNNAMED_CRITERION, OPT_FCONV, OPT_ABSFCONV, OPT_GCONV,
                OPT_ABSGCONV})
    EXPECT_TRUE(std::isnan(b.opt_criteria[i])) << "optimizer criterion " << i;
  // The EM convergence criteria are left missing in the same way, while the EM limits and the
  // parameter criterion below have real defaults.
  for (int i : {EM_MFCONV, EM_ABSMFCONV, EM_MGCONV, EM_ABSMGCONV})
    EXPECT_TRUE(std::isnan(b.em_criteria[i])) << "EM criterion " << i;
  EXPECT_DOUBLE_EQ(b.em_criteria[EM_MAX_CYCLES], 500);
  EXPECT_DOUBLE_EQ(b.em_criteria[EM_MAX_M_ITERATIONS], 20);
  EXPECT_DOUBLE_EQ(b.em_criteria[EM_MAX_M_FUNCTION_CALLS], 500);
  EXPECT_DOUBLE_EQ(b.em_criteria[EM_ABSPCONV], 1e-4);
  EXPECT_EQ(b.estimation_flag, 1);
  EXPECT_EQ(b.item_fit_groups, 10);
  EXPECT_EQ(b.itemstat_partitions, 4);
  EXPECT_EQ(b.itemstat_ties, TIES_MEAN);
  EXPECT_EQ(b.print_iteration_history, 1);
  EXPECT_EQ(b.print_flags[PRINT_OUTLINE], 1);
  EXPECT_DOUBLE_EQ(b.fuzz, 0);
  // Three pairs in the order guessing, ceiling, slope: slots 0 and 1 belong to GUESSPRIOR, 2 and 3
  // to CEILPRIOR, 4 and 5 to SLOPEPRIOR. The option rows above rely on the same layout.
  const double priors[6] = {0.2, 20, 0.9, 20, 0, 1};
  for (int k = 0; k < 6; ++k) EXPECT_DOUBLE_EQ(state_.options.priors[k], priors[k]) << "prior value " << k;
  // Range ends are stored in pairs, the minimum at an even index and the maximum at the odd index
  // after it: k = 0 gives -5 and k = 1 gives 5.
  for (int k = 0; k < XVIEW_COUNT; ++k) EXPECT_DOUBLE_EQ(b.xview[k], k % 2 == 0 ? -5 : 5) << "range end " << k;
  // Defaults are taken silently; a message here would appear for a plain PROC step.
  EXPECT_TRUE(numbers().empty());
}

// Defaults that hang on another option. OUT= switches scoring on, and with no method, or with NONE
// or its short forms, the method becomes MAP, since a score data set needs one. TECH=NONE clears
// the estimation flag in both places that hold it, and TECH=NRRIDG puts 500 in the function call
// limit.
TEST_F(ProcOptions, DependentDefaults) {
  struct Case {
    const char *options;
    Field field;
    double expected;
  } cases[] = {
      {"TECH=NRRIDG", [](const ProcState &s) { return opt(s, OPT_MAX_FUNCTION_CALLS); }, 500},
      {"OUT=scores", [](const ProcState &s) -> double { return s.model_block.scoring_method; }, SCORE_MAP},
      {"OUT=scores", [](const ProcState &s) -> double { return s.model_block.compute_scores; }, 1},
      {"OUT=scores SCOREMETHOD=NONE", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_MAP},
      {"OUT=scores SCOREMETHOD=ML", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_ML},
      {"OUT=scores SCOREMETHOD=EAP", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_EAP},
      {"OUT=scores SCOREMETHOD=MAP", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_MAP},
      {"OUT=scores SCOREMETHOD=NON", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_MAP},
      {"OUT=scores SCOREMETHOD=NO", [](const ProcState &s) -> double { return s.model_block.scoring_method; },
       SCORE_MAP},
      {"TECH=NONE", [](const ProcState &s) -> double { return s.model_block.estimation_flag; }, 0},
      {"TECH=NONE", [](const ProcState &s) -> double { return s.options.estimation_flag; }, 0},
  };
  for (const Case &c : cases) {
    reset_state();
    ASSERT_EQ(read(c.options), 0) << c.options;
    EXPECT_DOUBLE_EQ(c.field(state_), c.expected) << c.options;
  }
  // The counterpart of the NRRIDG row: with QUANEW the function call limit stays missing, so the
  // 500 comes from the technique and is not a general default.
  reset_state();
  ASSERT_EQ(read("TECH=QUANEW"), 0);
  EXPECT_TRUE(std::isnan(opt(state_, OPT_MAX_FUNCTION_CALLS)));
}

// A scoring method has no effect without OUT=. The reader puts it back to NONE, issues message 222
// and still returns 0, so the step continues.
TEST_F(ProcOptions, ScoreMethodWithoutOutIsDropped) {
  ASSERT_EQ(read("SCOREMETHOD=EAP"), 0);
  EXPECT_EQ(block().scoring_method, SCORE_NONE);
  EXPECT_EQ(block().compute_scores, 0);
  EXPECT_EQ(numbers(), std::vector<int>{222});
}

TEST_F(ProcOptions, DataSetsAndBy) {
  // The rows are in ascending order of b, as BY processing expects, and b is the first column,
  // which fixes the variable number checked below.
  write_data_set("sorted", "b,a1,a2\n1,1,0\n1,0,1\n2,1,1\n");
  ASSERT_TRUE(parse("PROC VEK DATA=sorted OUT=s OUTMODEL=m; BY b; VAR a1 a2;"));
  // The reader is called directly because read() always uses DATA=items.
  ASSERT_EQ(read_proc_options(&state_), 0);
  EXPECT_NE(state_.options.data, nullptr);
  EXPECT_NE(state_.options.out, nullptr);
  EXPECT_NE(state_.options.outmodel, nullptr);
  // INMODEL= was not given, so its entry stays null; the null entry is how it differs from the
  // data sets above.
  EXPECT_EQ(state_.options.inmodel, nullptr);
  EXPECT_EQ(state_.options.by_count, 1);
  EXPECT_EQ(state_.options.by_variables, 1);
  ASSERT_NE(state_.options.by_numbers, nullptr);
  // Variable numbers count from 1, so the first column b has number 1, not 0.
  EXPECT_EQ(state_.options.by_numbers[0], 1);
  EXPECT_EQ(state_.model_block.data_set_name, state_.options.data_label.text);
}

// With a null parse tree the reader must return 1 before it looks for any statement, and it issues
// no message on that path.
TEST_F(ProcOptions, WithoutATreeThereIsNoDataSet) {
  state_.parse_tree = nullptr;
  EXPECT_EQ(read_proc_options(&state_), 1);
  EXPECT_TRUE(numbers().empty());
}

// Options that fail the set-up, each with its message naming the range.
TEST_F(ProcOptions, InvalidRangesAndPriorsFail) {
  // The rows show three checks on a plot range. An end outside -20 to 20 gives 1433, as -20.5 and
  // 21 do. A minimum above the maximum gives 1434. Ends that are too close give 1437: 0.5 and
  // 0.509 are 0.009 apart, and equal ends are 0 apart.
  struct Case {
    const char *options;
    int message;
    const char *named;
  } cases[] = {
      {"PLOTS(XVIEWMIN=-25)", 1433, "PLOTS"},
      {"PLOTS(XVIEWMAX=21)", 1433, "PLOTS"},
      {"PLOTS(XVIEWMIN=2 XVIEWMAX=1)", 1434, "PLOTS"},
      {"PLOTS=ICC(XVIEWMAX=30)", 1433, "ICC"},
      {"PLOTS=IIC(XVIEWMIN=-20.5)", 1433, "IIC"},
      {"PLOTS=TIC(XVIEWMIN=3 XVIEWMAX=2)", 1434, "TIC"},
      {"PLOTS(XVIEWMAX=-6)", 1434, "PLOTS"},  // the default minimum -5 lies above it
      {"PLOTS(XVIEWMIN=1 XVIEWMAX=1)", 1437, "PLOTS"},
      {"PLOTS=ICC(XVIEWMIN=0.5 XVIEWMAX=0.509)", 1437, "ICC"},
      {"PLOTS=TIC(XVIEWMAX=-4.999)", 1437, "TIC"},  // against the default minimum -5
  };
  for (const Case &c : cases) {
    reset_state();
    // Several rows expect the same message number, so an old message left in the list could
    // satisfy a later row.
    clear_messages();
    // These options do parse, as read() expects; the failure comes from the reader, which returns
    // 1.
    EXPECT_EQ(read(c.options), 1) << c.options;
    const statements_test::Message *m = find(c.message);
    // Stops before the pointer is used below; find() gives null when the message was not issued.
    ASSERT_NE(m, nullptr) << c.options;
    EXPECT_NE(m->text.find(c.named), std::string::npos) << m->text;
  }
}

// A slope prior of variance 0 is read; only an item that would carry it fails the step.
TEST_F(ProcOptions, ASlopePriorOfVarianceZeroIsRead) {
  ASSERT_EQ(read("LOADINGPRIOR=(1.5, 0)"), 0);
  // Slots 4 and 5 are the slope prior's mean and variance. Both 1.5 and 0.0 are exact in binary,
  // so plain equality is enough.
  EXPECT_EQ(state_.options.priors[4], 1.5);
  EXPECT_EQ(state_.options.priors[5], 0.0);
  EXPECT_TRUE(numbers().empty());
}

// These values fail in the grammar, so parse() itself returns false and read_proc_options is not
// called. Plot ranges differ: they parse, and the reader rejects them.
TEST_F(ProcOptions, OutOfRangeValuesAreRefusedByTheParser) {
  const char *refused[] = {"NFACTOR=0",      "NFACTOR=10000",   "QFAC=0",         "QMAX=100",
                           "QPOINTS=0",      "RITER=-1",        "MAXITER=-1",     "FUZZ=1.5",
                           "GUESSPRIOR=(1.2, 1)", "CEILPRIOR=(0.5, -1)", "ITEMSTAT(NPARTITION=6)", "QTOL=-1"};
  // EXPECT lets the loop try the remaining options after one is wrongly accepted.
  for (const char *options : refused)
    EXPECT_FALSE(parse("PROC VEK DATA=items " + std::string(options) + "; VAR a1;")) << options;
}

TEST_F(ProcOptions, InmodelConflictsAreReportedInOrder) {
  // Conflicts with INMODEL= do not fail the step: the reader returns 0 and reports what it
  // ignores. The options and statements here set off the whole sequence of messages at once.
  ASSERT_EQ(read("INMODEL=model OUT=s RORDER=DATA DESC LINK=PROBIT RESFUNC=TWOP NFACTOR=2 ROTATE=PROMAX",
                 "VAR a1; VARIANCE F1; FACTOR F1 -> a1; COV F1 F1; MEAN F1; GROUP g; MODEL a1; EQUALITY _ALL_;"),
            0);
  // Eight times 1427, one for each model statement, then five codes for the five options RORDER,
  // DESC, LINK, RESFUNC and NFACTOR, and last 1420 for the rotation, which depends on OUT= as
  // well. The order is part of the check.
  EXPECT_EQ(numbers(), (std::vector<int>{1427, 1427, 1427, 1427, 1427, 1427, 1427, 1427, 1421, 1422, 1423, 1424,
                                         1425, 1420}));
  // Same order as the statements in the step above, so the k-th message must name the k-th entry.
  const char *named[] = {"VAR", "VARIANCE", "FACTOR", "COV", "MEAN", "GROUP", "MODEL", "EQUALITY"};
  const std::vector<statements_test::Message> ignored = all(1427);
  // The loop indexes named[] by message, so a different count has to stop the test before it runs
  // past the eight names.
  ASSERT_EQ(ignored.size(), 8u);
  // The search includes the words around the keyword, so that a message about VARIANCE cannot pass
  // for one about VAR.
  for (size_t k = 0; k < ignored.size(); ++k)
    EXPECT_NE(ignored[k].text.find(std::string("The ") + named[k] + " statement"), std::string::npos)
        << ignored[k].text;
  // The values are still stored; set-up takes the model's own.
  EXPECT_EQ(state_.response_order, 'D');
  // Rotation is the exception to the stored values: PROMAX was requested, but with both INMODEL=
  // and OUT= the rotate flag is cleared.
  EXPECT_EQ(block().rotate, 0);
}

// The other half of the 1420 rule: with INMODEL= alone the rotation stays on and no message is
// issued. No VAR statement is passed, as it would add a 1427.
TEST_F(ProcOptions, InmodelWithoutOutKeepsTheRotation) {
  ASSERT_EQ(read("INMODEL=model ROTATE=PROMAX", ""), 0);
  EXPECT_FALSE(issued(1420));
  EXPECT_EQ(block().rotate, 1);
}

// The alternative keywords VARIABLES and EQCON count as the statements they stand for, so each one
// brings its own 1427.
TEST_F(ProcOptions, EqconAliasAndVariableKeywordAreNoted) {
  ASSERT_EQ(read("INMODEL=model", "VARIABLES a1; EQCON _ALL_;"), 0);
  // ASSERT makes sure a 1427 exists before find() is dereferenced on the next line.
  ASSERT_EQ(numbers(), (std::vector<int>{1427, 1427}));
  EXPECT_NE(find(1427)->text.find("VAR"), std::string::npos);
}

// SCORE after INMODEL asks for scoring with the stored model, so estimation is switched off and
// the flag is set in both structures. It needs OUT=: with it the read succeeds and notes 1426,
// without it the read fails with 1432.
TEST_F(ProcOptions, ScoreOnly) {
  ASSERT_EQ(read("INMODEL(SCORE)=model OUT=s", ""), 0);
  EXPECT_EQ(state_.options.score_only, 1);
  EXPECT_EQ(block().score_only, 1);
  EXPECT_EQ(block().estimation_flag, 0);
  EXPECT_EQ(numbers(), std::vector<int>{1426});

  // The second read starts from a fresh state, and the square brackets show that both bracket
  // forms are accepted.
  reset_state();
  clear_messages();
  EXPECT_EQ(read("INMODEL[SCORE]=model", ""), 1);
  EXPECT_EQ(numbers(), std::vector<int>{1432});
}

// NONE wins over whatever is listed with it. The step still succeeds, with message 1100, and the
// individual plot flags end at 0, including those that ALL would have set.
TEST_F(ProcOptions, PlotsNoneWithRequestsClearsThem) {
  ASSERT_EQ(read("PLOTS=(NONE ICC ALL)"), 0);
  // Plot messages are looked up with the argument 210, unlike the option messages in the other
  // tests.
  EXPECT_EQ(numbers(210), std::vector<int>{1100});
  for (int f : {PRINT_ALL, PRINT_ICC, PRINT_SCREE, PRINT_IIC, PRINT_TIC, PRINT_POLYCHORIC_PLOT})
    EXPECT_EQ(block().print_flags[f], 0) << "plot flag " << f;
  EXPECT_EQ(block().print_flags[PRINT_NONE], 1);
}

TEST_F(ProcOptions, WithoutGraphicsEveryPlotRequestIsCleared) {
  // Must be set before the read, because the reader looks at it while it handles the PLOTS option.
  state_.graphics_available = 0;
  ASSERT_EQ(read("PLOTS=(ALL SCREE)"), 0);
  EXPECT_EQ(numbers(210), std::vector<int>{1104});
  // The result is the same as for PLOTS=NONE, so later code has one state to test for "no plots",
  // whatever the cause.
  EXPECT_EQ(block().print_flags[PRINT_NONE], 1);
  for (int f : {PRINT_ALL, PRINT_ICC, PRINT_SCREE, PRINT_IIC, PRINT_TIC, PRINT_POLYCHORIC_PLOT})
    EXPECT_EQ(block().print_flags[f], 0) << "plot flag " << f;
  // The scree request is also held in options, outside the flag array, and has to be cleared there
  // too.
  EXPECT_EQ(state_.options.scree, 0);

  reset_state();
  clear_messages();
  ASSERT_EQ(read(""), 0);  // no PLOTS, nothing to say
  EXPECT_TRUE(numbers(210).empty());
}

// Return codes of the statement steps reach the host after each step.
std::vector<int> *set_rc_calls = nullptr;
// The service table takes a plain function, which cannot carry a test's local vector, so the
// function reaches it through a global pointer. While that pointer is null, calls are ignored.
void record_set_rc(int code, int) {
  if (set_rc_calls != nullptr) set_rc_calls->push_back(code);
}

// f is both an analysis variable and the FREQ variable, which is a role error and not an option
// error: the options read well and the failure arises in the roles step.
TEST_F(ProcOptions, RoleErrorsReachTheHostAndStopTheSetUp) {
  std::vector<int> calls;
  // The pointer is set before the steps run, or the first return code would be lost.
  set_rc_calls = &calls;
  VEK_INSTALL_SERVICE(vekhost::host_session().tables(), host_set_rc, record_set_rc);
  ASSERT_TRUE(parse("PROC VEK DATA=items; VAR a1 f; FREQ f;"));
  EXPECT_NE(process_statements(&state_), 0);
  // calls is a local of this test. Clearing the pointer keeps the recorder from writing to a
  // destroyed vector if it is called after the test ends.
  set_rc_calls = nullptr;
  ASSERT_FALSE(calls.empty());
  // The first code passed to the host is already the error, 2000.
  EXPECT_EQ(calls[0], 2000);
  EXPECT_GE(state_.return_code, 2000);
  // Two characters are taken by length, so the check covers just the start of the stem and does
  // not depend on a terminator.
  EXPECT_EQ(std::string(state_.options.generated_name_stem, 2), "__");
}

// The minimum -30 lies below the limit of -20, so the option reader fails and process_statements
// returns its 1.
TEST_F(ProcOptions, FailingOptionsEndTheStatementStep) {
  ASSERT_TRUE(parse("PROC VEK DATA=items PLOTS(XVIEWMIN=-30); VAR a1;"));
  EXPECT_EQ(process_statements(&state_), 1);
  EXPECT_EQ(state_.roles.var.count, 0);  // roles never ran
}

// The quadrature defaults depend on the number of factors. Each limit is settled on its own: one
// that was given is kept, and the others take the value for the factor count.
TEST_F(ProcOptions, QuadratureLimitsTakeTheirDefaultsByFactorCountUnlessGiven) {
  struct Case {
    const char *options;
    int factors;
    int step, max, min;
  };
  // With QFAC=4 QMIN=3 and two factors, step 4 and minimum 3 are kept and the maximum takes the
  // two-factor default, 41. A count of 0 is treated like 1.
  const Case cases[] = {
      {"", 0, 6, 51, 21},
      {"", 1, 6, 51, 21},
      {"", 2, 6, 41, 11},
      // Three or more keep the reader's QFAC.
      {"", 3, 10, 31, 1},
      {"", 7, 10, 31, 1},
      {"QMAX=21", 1, 6, 21, 21},
      {"QFAC=4 QMIN=3", 2, 4, 41, 3},
      {"QFAC=2 QMAX=9 QMIN=5", 3, 2, 9, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " factors " + std::to_string(c.factors));
    reset_state();
    ASSERT_EQ(read(c.options), 0);
    // The count is set by hand after the read, so that the read cannot overwrite it and the
    // defaults below see the row's value.
    state_.model_block.factor_count = c.factors;
    apply_quadrature_defaults(&state_);
    EXPECT_EQ(block().quadrature_step, c.step);
    EXPECT_EQ(block().quadrature_max, c.max);
    EXPECT_EQ(block().quadrature_min, c.min);
  }
}

}  // namespace
