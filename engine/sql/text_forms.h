// The form of an SQL text: a SELECT text whose compared literals become hidden parameters, so
// that texts differing only in those values share one form, and a statement built and kept for
// one of them serves the others with their values (see the processor's kept forms).
// A literal is taken out only where the statement reads it as a plain constant: a number or a
// quoted text written right after a comparison operator (=, <>, !=, <, >, <=, >=) in the
// WHERE clause of a text of one SELECT without parameters, comments or subqueries of its own.
// Literals read anywhere else (the select list, LIKE, IN, BETWEEN, DATE '...', TOP, a signed
// number) stay in the form as written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/lexer.h"

struct TSKNTextForm {
    // The text with each literal taken out replaced by "?"; empty when the text has no form.
    std::string Form;
    // The values of the literals taken out, in order, each of the type and value a constant
    // written in its place takes.
    std::vector<std::unique_ptr<TSKNSQLParam>> Values;
    // The form is the text as written with its own named parameters (":name"), which a
    // statement built from it reads: the values of the run's parameters, not hidden ones.
    bool ReadsParams = false;
};

// The form of Text; Form empty when the text has none (not a lone SELECT, parameters,
// comments, a second SELECT, or no literal to take out). With Plain, a lone SELECT with no
// literal to take out is its own form, without values: its statement is kept for the same
// text run again. With Params too, a lone SELECT with named parameters (and no comments,
// subqueries or "?") is its own form as written, whatever literals it holds: its statement is
// kept for the same text set again and run with the next values of its parameters.
TSKNTextForm SKNTextForm(const std::string& Text, bool Plain = false, bool Params = false);
