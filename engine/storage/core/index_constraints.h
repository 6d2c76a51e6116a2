// The constraint a unique or primary index stands for: a primary index gives a primary-key
// constraint, a unique one a unique constraint, over the index's columns in order. The
// constraint is named after its kind and columns ("C_PK$A$B", "C_Unique$A"), cut to 255
// characters; its object IDs are left for the caller to link.
#pragma once

class TSKNConstraintDefs;
class TSKNConstraintDefUnique;
class TSKNIndexDef;

// Appends the constraint of IndexDef to ConstraintDefs and answers it; nullptr (and nothing
// added) for an index that is neither primary nor unique.
TSKNConstraintDefUnique* IndexDefToConstraintDef(const TSKNIndexDef& IndexDef,
                                                 TSKNConstraintDefs& ConstraintDefs);
