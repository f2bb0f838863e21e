// Every PROC option and alias: the flag it sets or the slot and value it leaves,
// as the option table of the procedure gives them.
#include "tests/parser/parser_test_support.h"

namespace parser_test {
namespace {

// One row can check a flag, a slot or both; -1 switches that check off. Flag 0 is not a flag test
// but marks an option that must be refused.
struct OptionCase {
  const char *option;
  int flag;      // PROC flag expected set, or -1
  int slot;      // slot expected given, or -1
  double value;  // the slot's value
};

// Flag 33 is byte 33 / 8 = 4 with mask 0x80 >> 1 = 0x40.
bool flag_set(const ParseTree *t, int k) { return (t->proc_flags[k / 8] & (0x80 >> (k % 8))) != 0; }

// Aliases must land in the same slot with the same value, as ROTATE=QMAX and R=Q both do. A row
// holds one flag and one slot, so an option with more effects takes several rows: PLOTS=ALL is
// listed for flag 5 and again for 17. The -1 for TECH=EM is a real slot value. In (,30) the first
// number is left out and the second still goes to slot 79. The date '01mar2000'd is 14610 days to
// the start of 2000 plus 31 and 29, which makes 14670.
const OptionCase kOptions[] = {
    // data options
    {"DESCENDING", 11, -1, 0}, {"DESC", 11, -1, 0},
    {"RORDER=DATA", -1, 18, 1}, {"RORDER=FORMATTED", -1, 18, 2}, {"RORDER=FREQ", -1, 18, 3},
    {"RORDER=INTERNAL", -1, 18, 4},
    {"INMODEL(SCORE)=lib.model", 32, -1, 0}, {"INMODEL[SCORE]=lib.model", 32, -1, 0},
    // model options
    {"NFACT=3", -1, 30, 3}, {"NFAC=4", -1, 30, 4}, {"NFACTOR=9999", -1, 30, 9999},
    {"ROTATE=QUARTIMAX", -1, 31, 1}, {"ROTATE=QMAX", -1, 31, 1}, {"R=Q", -1, 31, 1},
    {"ROTATE=VARIMAX", -1, 31, 2}, {"ROTATE=V", -1, 31, 2},
    {"ROTATE=BIQUARTIMAX", -1, 31, 3}, {"ROTATE=BIQMAX", -1, 31, 3},
    {"ROTATE=EQUAMAX", -1, 31, 4}, {"ROTATE=E", -1, 31, 4},
    {"ROTATE=PARSIMAX", -1, 31, 5}, {"ROTATE=PA", -1, 31, 5},
    {"ROTATE=NONE", -1, 31, 10}, {"ROTATE=N", -1, 31, 10},
    {"ROTATE=PROMAX", -1, 31, 11}, {"ROTATE=P", -1, 31, 11},
    {"ROTATE=QUARTIMIN", -1, 31, 20}, {"ROTATE=QMIN", -1, 31, 20},
    {"ROTATE=BIQUARTIMIN", -1, 31, 21}, {"ROTATE=BIQMIN", -1, 31, 21},
    {"ROTATE=COVARIMIN", -1, 31, 22}, {"ROTATE=CVMIN", -1, 31, 22},
    {"ROTATE=OBQUARTIMAX", -1, 31, 23}, {"ROTATE=OQMAX", -1, 31, 23},
    {"ROTATE=OBVARIMAX", -1, 31, 24}, {"ROTATE=OV", -1, 31, 24},
    {"ROTATE=OBBIQUARTIMAX", -1, 31, 25}, {"ROTATE=OBIQMAX", -1, 31, 25},
    {"ROTATE=OBEQUAMAX", -1, 31, 26}, {"ROTATE=OE", -1, 31, 26},
    {"ROTATE=OBPARSIMAX", -1, 31, 27}, {"ROTATE=OPA", -1, 31, 27},
    {"RITER=0", -1, 36, 0}, {"RCONV=1e-6", -1, 37, 1e-6}, {"RCONVERGE=0.5", -1, 37, 0.5},
    {"LINK=LOGISTIC", -1, 19, 1}, {"LINK=LOGIT", -1, 19, 1}, {"LINK=PROBIT", -1, 19, 2}, {"LINK=PROB", -1, 19, 2},
    {"RESFUNC=GRADED", -1, 20, 5}, {"RESFUNCTION=GR", -1, 20, 5}, {"RESPONSE=RASCH", -1, 20, 6},
    {"RESFUNC=NOMINAL", -1, 20, 7}, {"RESFUNC=NOM", -1, 20, 7}, {"RESFUNC=ONEP", -1, 20, 1},
    {"RESFUNC=TWOP", -1, 20, 2}, {"RESFUNC=THREEP", -1, 20, 3}, {"RESFUNC=FOURP", -1, 20, 4},
    {"RESFUNC=GPC", -1, 20, 8},
    {"ITEMFIT", 20, -1, 0},
    // estimation options
    {"SCOREMETHOD=NONE", -1, 22, 0}, {"SCOREMETHOD=NON", -1, 22, 0}, {"SCOREMETHOD=NO", -1, 22, 0},
    {"SCOREMETHOD=ML", -1, 22, 1}, {"SCOREMETHOD=MAP", -1, 22, 2}, {"SCOREMETHOD=EAP", -1, 22, 3},
    {"TECH=EM", -1, 42, -1}, {"TECHNIQUE=NEWRAP", -1, 42, 3}, {"OMETHOD=NR", -1, 42, 3},
    {"TECH=NRRIDG", -1, 42, 4}, {"TECH=NRR", -1, 42, 4}, {"TECH=QUANEW", -1, 42, 10}, {"TECH=QN", -1, 42, 10},
    {"TECH=CONGRA", -1, 42, 13}, {"TECH=CG", -1, 42, 13}, {"TECH=NMSIMPT", -1, 42, 14}, {"TECH=NMST", -1, 42, 14},
    {"TECH=NONE", -1, 42, 1}, {"TECH=NON", -1, 42, 1}, {"TECH=NO", -1, 42, 1},
    {"MTECH=NEWRAP", -1, 63, 3}, {"MTECH=NR", -1, 63, 3}, {"MTECH=NRRIDG", -1, 63, 4}, {"MTECH=NRR", -1, 63, 4},
    {"MTECH=QUANEW", -1, 63, 10}, {"MTECH=QN", -1, 63, 10},
    {"NOAD", 9, -1, 0}, {"QCHECK", 33, -1, 0}, {"PINITIAL", 18, -1, 0},
    {"CHECKDERIVATIVE", 22, -1, 0}, {"CD", 22, -1, 0},
    {"QFAC=1", -1, 57, 1}, {"QMAX=99", -1, 58, 99}, {"QMIN=7", -1, 59, 7}, {"QPOINTS=21", -1, 41, 21},
    {"QTOL=0.001", -1, 60, 0.001}, {"ADQTOL=0", -1, 76, 0},
    {"MAXCYCLE=5", -1, 77, 5}, {"MAXCY=6", -1, 77, 6}, {"MAXITER=50", -1, 43, 50}, {"MAXIT=0", -1, 43, 0},
    {"MAXFUNC=400", -1, 44, 400}, {"MAXFU=300", -1, 44, 300},
    {"ABSFCONV=1e-8", -1, 45, 1e-8}, {"ABSFTOL=2", -1, 45, 2}, {"ABSGCONV=1e-5", -1, 46, 1e-5},
    {"ABSGTOL=3", -1, 46, 3}, {"GCONV=1e-9", -1, 47, 1e-9}, {"GTOL=4", -1, 47, 4},
    {"FCONV=1e-7", -1, 48, 1e-7}, {"FTOL=5", -1, 48, 5},
    {"MAXMITER=30", -1, 52, 30}, {"MAXMIT=31", -1, 52, 31}, {"MAXMFUNC=600", -1, 53, 600}, {"MAXMFN=601", -1, 53, 601},
    {"ABSPCONV=1e-3", -1, 54, 1e-3}, {"ABSPTOL=6", -1, 54, 6},
    {"ABSMFCONV=0.25", -1, 64, 0.25}, {"ABSMFTOL=7", -1, 64, 7}, {"ABSMGCONV=0.5", -1, 65, 0.5},
    {"ABSMGTOL=8", -1, 65, 8}, {"MGCONV=0.125", -1, 66, 0.125}, {"MGTOL=9", -1, 66, 9},
    {"MFCONV=1.5", -1, 67, 1.5}, {"MFTOL=10", -1, 67, 10},
    // plots
    {"PLOTS", 2, -1, 0}, {"PLOT", 2, -1, 0}, {"PLOTS(UNPACK)", 7, -1, 0}, {"PLOTS(UNPACKPANEL)", 16, -1, 0},
    {"PLOTS(XVIEWMIN=-3)", -1, 68, -3}, {"PLOTS(XVIEWMAX=4.5)", -1, 69, 4.5},
    {"PLOTS=ALL", 5, -1, 0}, {"PLOTS=ALL", 17, -1, 0}, {"PLOTS=NONE", 6, -1, 0}, {"PLOTS=SCREE", 3, -1, 0},
    {"PLOTS=SCREE(UNPACK)", 21, -1, 0}, {"PLOTS=SCREE(UNPACKPANEL)", 21, -1, 0},
    {"PLOTS=ICC", 4, -1, 0}, {"PLOTS=ICC(UNPACK)", 15, -1, 0},
    {"PLOTS=ICC(XVIEWMIN=-2)", -1, 70, -2}, {"PLOTS=ICC(XVIEWMAX=2)", -1, 71, 2},
    {"PLOTS=IIC", 24, -1, 0}, {"PLOTS=IIC(UNPACKPANEL)", 25, -1, 0},
    {"PLOTS=IIC(XVIEWMIN=-1)", -1, 72, -1}, {"PLOTS=IIC(XVIEWMAX=1)", -1, 73, 1},
    {"PLOTS=TIC", 23, -1, 0}, {"PLOTS=TIC(XVIEWMIN=-4)", -1, 74, -4}, {"PLOTS=TIC(XVIEWMAX=3)", -1, 75, 3},
    {"PLOTS=POLYCHORIC", 26, -1, 0}, {"PLOTS=PLCORR", 26, -1, 0},
    {"PLOTS=POLYCHORIC(OUTLINE=OFF)", 30, -1, 0}, {"PLOTS=POLYCHORIC(FUZZ=0.25)", -1, 61, 0.25},
    {"PLOTS=(ICC TIC)", 23, -1, 0},
    // output options
    {"NOPRINT", 1, -1, 0}, {"NOP", 1, -1, 0}, {"NOITPRINT", 14, -1, 0}, {"NOITP", 14, -1, 0},
    {"POLYCHORIC", 27, -1, 0}, {"PLCORR", 27, -1, 0}, {"NOPRIOR", 37, -1, 0},
    {"ITEMSTAT", 28, -1, 0}, {"ITEMSTAT(NPARTITION=3)", -1, 56, 3},
    {"ITEMSTAT(TIES=HIGH)", -1, 62, 1}, {"ITEMSTAT(TIES=LOW)", -1, 62, 2}, {"ITEMSTAT(TIES=MEAN)", -1, 62, 0},
    {"ITEMSTAT(TIES=DENSE NPARTITION=2)", -1, 62, 3},
    {"GUESSPRIOR=(0.1, 5)", 34, 78, 0.1}, {"GUESSINGPRIOR=[0.3, 6]", -1, 79, 6}, {"GUESSPRIOR=(,30)", -1, 79, 30},
    {"CEILPRIOR=(0.8, 10)", 35, 80, 0.8}, {"CEILINGPRIOR=(0.7, 11)", -1, 81, 11},
    {"SLOPEPRIOR=(-1, 2)", 36, 82, -1}, {"LOADINGPRIOR=(1.5, 0.5)", -1, 83, 0.5},
    // number classes: dates count days and times seconds from 1 January 1960
    {"RCONV='02jan1960'd", -1, 37, 1}, {"RCONV='31dec1959'd", 0, -1, 0}, {"QTOL='00:01:30't", -1, 60, 90},
    {"QTOL='01jan1960:00:00:10'dt", -1, 60, 10}, {"ADQTOL='01mar2000'd", -1, 76, 14670},
};

class ProcOptions : public ParserTest {};

TEST_F(ProcOptions, EachOptionSetsItsFlagOrSlot) {
  for (const OptionCase &c : kOptions) {
    SCOPED_TRACE(c.option);
    // With the log cleared, a failure message shows only what this option wrote.
    clear_log();
    // The data set is named in each step because a step with neither DATA= nor a default ends in
    // an error status, which would hide the result of the option.
    const ParseTree *t = parse(std::string("vek data=items ") + c.option + ";");
    // The refused row is '31dec1959'd, which is day -1. Only the status is checked, as the row has
    // no slot to look at.
    if (c.flag == 0) {  // a value its option's range refuses
      EXPECT_NE(status_, 0);
      continue;
    }
    // A null tree ends the whole test here, so the rows after the failing one are not tried; the
    // expectations below let the loop go on.
    ASSERT_NE(t, nullptr) << log();
    EXPECT_EQ(status_, 0) << log();
    if (c.flag > 0) {
      EXPECT_TRUE(flag_set(t, c.flag));
    }
    if (c.slot >= 0) {
      EXPECT_EQ(t->block[c.slot].given, 1);
      // The comparison allows a few units in the last place, so values such as 0.001 need not be
      // parsed bit for bit.
      EXPECT_DOUBLE_EQ(t->block[c.slot].u.value, c.value);
    }
  }
}

TEST_F(ProcOptions, DataSetOptionsOpenAndCreateThroughTheDataLayer) {
  const ParseTree *t = parse("vek data=items out=scores outmodel=lib.fitted inmodel=lib.model;");
  ASSERT_NE(t, nullptr) << log();
  // Handles are compared by address, which shows that the slot refers to the fake's own record and
  // not to another set of the same name. DATA= uses slot 8, OUT= 9, INMODEL= 11 and OUTMODEL= 12.
  EXPECT_EQ(t->block[8].u.data_set, &data_.find("WORK.ITEMS")->head);
  EXPECT_EQ(t->block[11].u.data_set, &data_.find("LIB.MODEL")->head);
  // This set exists only if parsing OUT= called create_output. The assertion guards the lines
  // below, which read through the pointer.
  ASSERT_NE(data_.find("WORK.SCORES"), nullptr);
  EXPECT_TRUE(data_.find("WORK.SCORES")->output);
  EXPECT_EQ(t->block[9].u.data_set, &data_.find("WORK.SCORES")->head);
  EXPECT_EQ(t->block[12].u.data_set, &data_.find("LIB.FITTED")->head);
}

TEST_F(ProcOptions, QuotedPathAndOptionsTextReachTheDataLayer) {
  // The set must be stored under the upper-case spelling, quotes included, because full_name
  // changes the case of a quoted path but adds no library to it.
  data_.add("'/TMP/ITEMS.CSV'", {{"x", HOST_VAR_NUMERIC}});
  const ParseTree *t = parse("vek data='/tmp/items.csv'(where=(x>1) keep=x);");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(t->block[8].u.data_set, &data_.find("'/TMP/ITEMS.CSV'")->head);
  // Only the outer parentheses are dropped; the inner pair and the lower case arrive unchanged.
  EXPECT_EQ(data_.find("'/TMP/ITEMS.CSV'")->options, "where=(x>1) keep=x");
}

TEST_F(ProcOptions, WithoutDataTheClosingActionSuppliesTheDefault) {
  // The pointer stays good during the parse because the fake does not move its records.
  data_.default_input_ = &data_.find("WORK.NUMBERS")->head;
  const ParseTree *t = parse("vek nfact=2; var x y;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(t->block[8].u.data_set, data_.default_input_);
  // The numbers 1 and 2 show that x and y were looked up in WORK.NUMBERS, although the statements
  // never name that set.
  EXPECT_EQ(dump(t), "VEK\n  8: data WORK.NUMBERS\n  30: value 2\nVAR\n  1: vars 1 2\n");
}

TEST_F(ProcOptions, WithoutDataOrDefaultTheStatusReportsIt) {
  const ParseTree *t = parse("vek nfact=2;");
  // The missing data set is reported through the status and the log, but the tree is still
  // returned, unlike the unknown rotation further down.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->block[8].given, 0);
  EXPECT_EQ(status_, PARSE_STATUS_ERRORS);
  EXPECT_NE(log().find("no DATA= data set is given"), std::string::npos) << log();
}

// QMIN and QMAX are quadrature options, and rotations only after ROTATE=; DATA is
// an option and a RORDER value.
TEST_F(ProcOptions, KeywordsMeanWhatTheirPlaceSays) {
  // The same word appears in both roles in one statement: the first qmin fills slot 59 with 3, and
  // the one after rotate= fills slot 31 with 20. Likewise rorder=data must not use up the
  // data=items that follows.
  const ParseTree *t = parse("vek qmin=3 rotate=qmin qmax=9 rorder=data data=items;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_EQ(t->block[59].u.value, 3);
  EXPECT_EQ(t->block[31].u.value, 20);
  EXPECT_EQ(t->block[58].u.value, 9);
  EXPECT_EQ(t->block[18].u.value, 1);
  EXPECT_EQ(t->block[8].u.data_set, &data_.find("WORK.ITEMS")->head);
  t = parse("vek data=items rotate=qmax;");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->block[31].u.value, 1);
  // Slot 58 belongs to the QMAX= option, so it must stay empty when qmax is only a rotation. It
  // also shows that nothing carries over from the first parse, where it held 9.
  EXPECT_EQ(t->block[58].given, 0);
}

TEST_F(ProcOptions, KeywordsAreCaseInsensitive) {
  const ParseTree *t = parse("Vek DaTa=items NoPrint rOtAtE=ObLiMiN;");
  // A value outside the option's keyword list yields no tree at all.
  EXPECT_EQ(t, nullptr);  // OBLIMIN is not a rotation
  t = parse("Vek DaTa=items NoPrint rOtAtE=oBvArImAx;");
  ASSERT_NE(t, nullptr) << log();
  EXPECT_TRUE(flag_set(t, 1));
  EXPECT_EQ(t->block[31].u.value, 24);
}

}  // namespace
}  // namespace parser_test
