// The class records as the procedure's dispatcher walks them: methods found
// through the parent class, buckets holding several method numbers, an explicit
// start class, and unknown methods.
#include <gtest/gtest.h>

#include "host/output/object_system.h"
#include "host/output/output_status.h"
#include "output_fixture.h"

namespace vekhost::output::testing {
namespace {

using Dispatch = OutputFixture;

// Checks method lookup from both sides: by looking straight into the class records, and by making
// calls that must end in the right function. The helper looks in one class without going on to its
// parent, which lets a test prove that a method is missing from a class and is still reached
// through it. The calls go through the shared lookup helper, which picks functions by class and
// method number and does not check the object itself.
bool bucket_holds(const HostClass *cls, int method) {
  for (const MethodNode *node = cls->buckets[static_cast<unsigned>(method) & cls->bucket_mask]; node != nullptr;
       node = node->next)
    if (node->method_number == method) return true;
  return false;
}

TEST_F(Dispatch, ClassesShareTheBaseClassAsParent) {
  ObjectSystem &objects = report_->objects();
  HostClass *base = objects.output_class(OutputClass::Base);
  EXPECT_EQ(base->parent, nullptr);
  // The parents are compared by pointer, so the seven classes must share one base record and not
  // hold equal copies of it.
  for (OutputClass c : {OutputClass::Root, OutputClass::Manager, OutputClass::Folder, OutputClass::DataObject,
                        OutputClass::TableInstance, OutputClass::MatrixObject, OutputClass::GraphData})
    EXPECT_EQ(objects.output_class(c)->parent, base);
  EXPECT_EQ(manager_->object_class, objects.output_class(OutputClass::Manager));
}

TEST_F(Dispatch, TemplateVariablesAreSetThroughTheParentClass) {
  HostObject *data = new_data("T", "Label");
  // These two checks fix the premise: the data class itself lacks the method, so set_variable
  // below can succeed only by way of the parent.
  ASSERT_FALSE(bucket_holds(data->object_class, OBJ_SET_DYNAMIC));
  ASSERT_TRUE(bucket_holds(data->object_class->parent, OBJ_SET_DYNAMIC));
  double value = 3;
  add_double(data, "V", &value);
  // The variable is set before the template is bound, and its text must still turn up in the
  // printed table.
  set_variable(data, "_title", "Title Through The Base Class");
  HostObject *instance = bind(data, "Ordo.VEK.FitStatistics");
  append(data);
  finish(data, instance);
  EXPECT_NE(listing().find("Title Through The Base Class"), std::string::npos) << listing();
}

TEST_F(Dispatch, MethodBehindOtherNumbersInItsBucketIsFound) {
  const HostClass *cls = manager_->object_class;
  const MethodNode *head = cls->buckets[OBJ_PRINT_MATRIX & cls->bucket_mask];
  ASSERT_NE(head, nullptr);
  // If the wanted method were at the head, the call below would pass without the chain ever being
  // followed.
  ASSERT_NE(head->method_number, OBJ_PRINT_MATRIX) << "the chain should hold other numbers first";
  int position = 0;
  // position counts the nodes passed before the match, so at least 1 means that next was used.
  for (const MethodNode *node = head; node->method_number != OBJ_PRINT_MATRIX; node = node->next) ++position;
  EXPECT_GE(position, 1);

  const double plane[] = {4};
  ObjectArg args[] = {str(339, "Ordo.VEK.PolyCorr"), str(138, "PolyCorr"), str(296, "Found"),
                      pointer(389, ARG_DOUBLE_ARRAY, plane), integer(390, 1), integer(391, 1)};
  EXPECT_EQ(call(manager_, OBJ_PRINT_MATRIX, args), 0);
  EXPECT_NE(listing().find("Found"), std::string::npos);
}

TEST_F(Dispatch, AnExplicitClassStartsTheSearchThere) {
  HostObject *data = new_data("T", "T");
  double value = 1;
  ObjectArg column[] = {integer(103, 5), address(285, &value)};
  // The manager's chain (and its parent's) has no OBJ_ADD_COLUMN, whatever the object.
  EXPECT_EQ(call(data, manager_->object_class, OBJ_ADD_COLUMN, 1, column), METHOD_NOT_FOUND);
  EXPECT_EQ(call(data, data->object_class, OBJ_ADD_COLUMN, 2, column), 0);
}

TEST_F(Dispatch, UnknownMethodsAreNotFound) {
  struct Case {
    const char *what;
    int method;
  };
  HostObject *data = new_data("T", "T");
  for (const Case &c : {Case{"unused number", 9999}, Case{"data method on the manager", OBJ_APPEND_ROW},
                        Case{"same bucket as OBJ_CREATE", OBJ_CREATE + 8 * 100}}) {
    EXPECT_EQ(call(manager_, c.method), METHOD_NOT_FOUND) << c.what;
  }
  EXPECT_EQ(call(data, OBJ_RENDER_GRAPH), METHOD_NOT_FOUND);
  EXPECT_LT(METHOD_NOT_FOUND, 0);
}

TEST_F(Dispatch, ForeignHandlesAreRefused) {
  // An object of the right class that this system did not make.
  HostObject forged{manager_->object_class};
  ObjectArg args[] = {object(144), str(138, "F")};
  EXPECT_EQ(call(&forged, OBJ_CREATE_FOLDER, args), OUTPUT_NOT_AN_OBJECT);
  // A refused call must leave the result argument null, so that no folder handle seems to have
  // been made.
  EXPECT_EQ(args[0].value.object, nullptr);
}

}  // namespace
}  // namespace vekhost::output::testing
