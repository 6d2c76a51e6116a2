// The constraint a unique or primary index stands for.

#include "engine/storage/core/index_constraints.h"

#include <string>

#include "engine/storage/core/constraint_defs.h"
#include "engine/storage/core/index_defs.h"

TSKNConstraintDefUnique* IndexDefToConstraintDef(const TSKNIndexDef& IndexDef,
                                                 TSKNConstraintDefs& ConstraintDefs) {
    TSKNConstraintDefUnique* Constraint = nullptr;
    std::string Name;
    // Primary is tested first, so an index that is both primary and unique gives a primary-key
    // constraint.
    if (IndexDef.Primary()) {
        Constraint = ConstraintDefs.AddPK();
        Name = "C_PK";
    } else if (IndexDef.Unique()) {
        Constraint = ConstraintDefs.AddUnique();
        Name = "C_Unique";
    } else {
        return nullptr;
    }
    Constraint->SetIndexName(IndexDef.Name());
    for (int32_t i = 0; i < IndexDef.ColumnCount(); ++i) {
        const std::string& FieldName = IndexDef.GetIndexColumn(i)->FieldName();
        Constraint->Columns.push_back({FieldName, 0});
        // Each column appends "$" and its field name in index order, so a unique index over X and
        // then Y is named "C_Unique$X$Y".
        Name += "$" + FieldName;
    }
    Constraint->SetName(Name);
    return Constraint;
}
