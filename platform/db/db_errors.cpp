// The dataset layer's error routines.

#include "platform/db/db_errors.h"

#include "platform/db/component.h"

void DatabaseError(const std::string& Message, const TComponent* Component) {
    // No component, or a component with an empty name, gives the bare message.
    if (Component != nullptr && !Component->Name().empty())
        throw EDatabaseError(Component->Name() + ": " + Message);
    throw EDatabaseError(Message);
}

void DatabaseErrorFmt(const std::string& Message, std::initializer_list<TFormatArg> Args,
                      const TComponent* Component) {
    // The template is filled before any prefix is added, so a '%' in a component name is never
    // read as a placeholder.
    DatabaseError(Format(Message, Args), Component);
}
