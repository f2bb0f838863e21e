// Drawing the report's graphs as SVG, by graph template: item characteristic,
// item information and test information curves, the polychoric heat map, the
// scree and variance-explained plots.
#pragma once

#include <optional>
#include <string>

#include "host/output/rendered.h"

namespace vekhost::output {

// The SVG document of the graph; nullopt when its template is not one drawn here
// or its data do not have the columns the template draws from.
std::optional<std::string> draw_graph_svg(const RenderedGraph &graph);

// The drawings by template family.
class GraphInput;
std::optional<std::string> draw_item_characteristic_plot(const GraphInput &input);
std::optional<std::string> draw_item_characteristic_panel(const GraphInput &input);
std::optional<std::string> draw_item_information_plot(const GraphInput &input);
std::optional<std::string> draw_item_information_panel(const GraphInput &input);
std::optional<std::string> draw_test_information_plot(const GraphInput &input);
std::optional<std::string> draw_scree_plot(const GraphInput &input);
std::optional<std::string> draw_scree_and_variance_plot(const GraphInput &input);
std::optional<std::string> draw_variance_plot(const GraphInput &input);
std::optional<std::string> draw_polychoric_heat_map(const GraphInput &input);

}  // namespace vekhost::output
