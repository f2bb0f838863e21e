// The template registry: one entry per template path the procedure uses, with the
// number formats a statistical listing gives its columns (estimates with 5
// decimals, statistics with 4, p-values with 4, counts as whole numbers).
#include "host/output/templates.h"

#include <algorithm>

namespace vekhost::output {
namespace {

using F = NumberFormat;

// Describes once, in a static list, how each known template path is titled and formatted, and
// answers lookups by path and by column name. The list is built at the first call of
// all_templates() and is not changed afterwards, so pointers returned by find_template() and
// rule_for() stay valid. A template's rules are searched in the order written here, and the first
// match wins. A column without a rule is not an error; the table builder then picks a format from
// the column itself.
std::vector<TableTemplate> build_registry() {
  // The order matters: the table builder takes the first of these variables that has text.
  const std::vector<std::string_view> title = {"_title", "Title"};
  const std::vector<std::string_view> graph_title = {"_title", "_ptitle", "_Title"};
  std::vector<TableTemplate> list;
  // Returns a reference into the vector, valid only until the next template is added, because
  // growth may move the elements. The callers that keep it finish their changes before the next
  // call.
  auto table = [&](std::string_view path, std::vector<ColumnRule> columns,
                   std::vector<std::string_view> keys = {}) -> TableTemplate & {
    TableTemplate t;
    t.path = path;
    t.kind = TemplateKind::Table;
    t.title_variables = title;
    t.columns = std::move(columns);
    t.key_columns = std::move(keys);
    list.push_back(std::move(t));
    return list.back();
  };
  // These kinds are registered without column rules or key columns; only the title variables
  // depend on the kind.
  auto other = [&](std::string_view path, TemplateKind kind) {
    TableTemplate t;
    t.path = path;
    t.kind = kind;
    t.title_variables = kind == TemplateKind::Graph ? graph_title : title;
    list.push_back(std::move(t));
  };

  // An empty rule list leaves each column's format to the column's own settings and type; only the
  // key column is stated.
  table("Ordo.VEK.ModelInfo", {}, {"Description"});
  table("Ordo.VEK.ItemInfo", {{"Levels", F::integer()}}, {"ResModel", "Item"});
  table("Ordo.VEK.GroupInfo", {{"NObsRead", F::integer()},
                               {"NObsUsed", F::integer()},
                               {"SumFreqsRead", F::integer()},
                               {"SumFreqsUsed", F::integer()}});
  table("Ordo.VEK.OptInfo", {}, {"Description"});
  table("Ordo.VEK.FitStatistics", {{"Value", F::best(10)}}, {"FitStatistics"});
  table("Ordo.VEK.ParameterEstimates", {{"Estimate", F::fixed(5)},
                                        {"StdErr", F::fixed(5)},
                                        {"Probt", F::pvalue(4)}},
        {"ResModel", "Item", "Parameter"});
  table("Ordo.VEK.ItemFit", {{"df", F::integer()},
                             {"PChiSq", F::fixed(4)},
                             {"ProbX2", F::pvalue(4)},
                             {"LRChiSq", F::fixed(4)},
                             {"ProbG2", F::pvalue(4)}},
        {"ResModel", "Item"});
  {
    // "I*" does not capture "ItemMean" or "ItemTotalCor", since what follows the prefix must be
    // all digits. The rule's third value names the variable for the second header line.
    TableTemplate &t = table("Ordo.VEK.ItemStat", {{"ItemMean", F::fixed(4)},
                                                   {"ItemTotalCor", F::fixed(4)},
                                                   {"AdjItemTotalCor", F::fixed(4)},
                                                   {"I*", F::fixed(4), "_GH*"},
                                                   {"CronbachAlpha", F::fixed(4)}},
                             {"Item"});
    // The helper takes no footnotes, so they are set through the returned reference.
    t.footnote_variables = {"_calpha"};
  }
  // The two fixed formats here keep 7 decimals, so that small changes between iterations stay
  // visible; the last two columns use exponents, which show magnitudes that fixed decimals would
  // round to zero.
  table("Ordo.VEK.IterHistory", {{"Cycles", F::integer()},
                                 {"Iteration", F::integer()},
                                 {"Evaluations", F::integer()},
                                 {"Objective", F::fixed(7)},
                                 {"Change", F::fixed(7)},
                                 {"MaxGradient", F::exponent(3)},
                                 {"MaxParmChange", F::exponent(3)}},
        {"Iteration"});
  table("Ordo.VEK.ConvergenceStatus", {{"Status", F::integer()}});
  {
    TableTemplate &t = table("Ordo.VEK.Eigenvalues", {{"Number", F::integer()},
                                                      {"Eigenvalue", F::fixed(4)},
                                                      {"Difference", F::fixed(4)},
                                                      {"Proportion", F::fixed(4)},
                                                      {"Cumulative", F::fixed(4)}},
                             {"Number"});
    // Replaces the common title list, so that "titleValue" is preferred and the usual variables
    // remain as fallbacks.
    t.title_variables = {"titleValue", "_title", "Title"};
  }

  other("Ordo.VEK.SlopeEst", TemplateKind::Matrix);
  other("Ordo.VEK.StackedSlopeEst", TemplateKind::Matrix);
  other("Ordo.VEK.FactorCovEst", TemplateKind::Matrix);
  other("Ordo.VEK.StackedFactorCovEst", TemplateKind::Matrix);
  other("Ordo.VEK.PolyCorr", TemplateKind::Matrix);

  // Registered so that the paths can be found, although instances of this kind print nothing when
  // rendered.
  other("Ordo.VEK.PolychoricCorrVec", TemplateKind::GraphData);
  other("Ordo.VEK.ItemCharCurve", TemplateKind::GraphData);
  other("Ordo.VEK.ItemInfoCurve", TemplateKind::GraphData);
  other("Ordo.VEK.TestInfoCurve", TemplateKind::GraphData);

  other("Ordo.VEK.Graphics.ItemCharCurvePanel", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.ItemCharCurvePlot", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.ItemInfoCurvePanel", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.ItemInfoCurvePlot", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.TestInfoCurvePlot", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.PolyCorrHeatMap", TemplateKind::Graph);
  // The scree plot's path is made from "ScreePlot%d" with 1 (unpacked) or 2.
  other("Ordo.VEK.Graphics.ScreePlot1", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.ScreePlot2", TemplateKind::Graph);
  other("Ordo.VEK.Graphics.VariancePlot", TemplateKind::Graph);
  return list;
}

}  // namespace

// Returns null when no rule matches and then leaves star_match untouched, so callers should
// initialise it. On a match, the view points into column_name and lives only as long as that text.
const ColumnRule *TableTemplate::rule_for(std::string_view column_name,
                                          std::string_view *star_match) const {
  for (const ColumnRule &rule : columns) {
    if (!rule.name.empty() && rule.name.back() == '*') {
      std::string_view prefix = rule.name.substr(0, rule.name.size() - 1);
      // The start is capped at the name's length, because substr() throws when it begins past the
      // end. A name shorter than the prefix gives an empty rest and cannot match.
      std::string_view rest = column_name.substr(std::min(prefix.size(), column_name.size()));
      // At least one digit is required: with "I*", the name "I12" leaves "12" and matches, while
      // "I" and "I2a" do not.
      const bool digits = !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
      if (digits && column_name.substr(0, prefix.size()) == prefix) {
        if (star_match != nullptr) *star_match = rest;
        return &rule;
      }
    } else if (rule.name == column_name) {
      // An exact match clears the star text, so nothing from an earlier lookup can slip into a
      // variable name.
      if (star_match != nullptr) *star_match = {};
      return &rule;
    }
  }
  return nullptr;
}

// The function-local static is built on first use, so the registry is also ready when another
// static object asks for it during start-up.
const std::vector<TableTemplate> &all_templates() {
  static const std::vector<TableTemplate> registry = build_registry();
  return registry;
}

// The whole path must match, including case. An unknown path gives null, which the caller has to
// handle.
const TableTemplate *find_template(std::string_view path) {
  for (const TableTemplate &t : all_templates())
    if (t.path == path) return &t;
  return nullptr;
}

}  // namespace vekhost::output
