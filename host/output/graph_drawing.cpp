// The graph templates this host draws, each with its drawing.
#include "host/output/graph_drawing.h"

#include <string_view>

#include "host/output/graph_input.h"

namespace vekhost::output {

// Chooses the drawing function by comparing the graph's template path with a fixed table, exactly
// and with case, and hands it a GraphInput wrapped around the graph. The function's own result
// goes back unchanged, so its nullopt for unsuitable data looks to the caller just like an unknown
// path.
std::optional<std::string> draw_graph_svg(const RenderedGraph &graph) {
  using Drawing = std::optional<std::string> (*)(const GraphInput &);
  struct Entry {
    std::string_view path;
    Drawing draw;
  };
  static constexpr Entry kDrawings[] = {
      {"Ordo.VEK.Graphics.ItemCharCurvePlot", draw_item_characteristic_plot},
      {"Ordo.VEK.Graphics.ItemCharCurvePanel", draw_item_characteristic_panel},
      {"Ordo.VEK.Graphics.ItemInfoCurvePlot", draw_item_information_plot},
      {"Ordo.VEK.Graphics.ItemInfoCurvePanel", draw_item_information_panel},
      {"Ordo.VEK.Graphics.TestInfoCurvePlot", draw_test_information_plot},
      {"Ordo.VEK.Graphics.ScreePlot1", draw_scree_plot},
      {"Ordo.VEK.Graphics.ScreePlot2", draw_scree_and_variance_plot},
      {"Ordo.VEK.Graphics.VariancePlot", draw_variance_plot},
      {"Ordo.VEK.Graphics.PolyCorrHeatMap", draw_polychoric_heat_map},
  };
  const GraphInput input(graph);
  // Stops here because a drawing such as the heat map dereferences the table without testing it.
  if (input.table() == nullptr) return std::nullopt;
  for (const Entry &entry : kDrawings)
    if (entry.path == graph.template_path) return entry.draw(input);
  return std::nullopt;
}

}  // namespace vekhost::output
