// A checked downcast that tries the object's exact type first: where one type is by far the
// most common (a kept statement's run telling its parts apart, a search asking for the B-tree
// behind an index), one comparison of type identities answers before the general cast.

#pragma once

#include <typeinfo>

// Object as a T, nullptr when it is none: an object of T itself is known by one comparison
// before the general cast.
template <typename T, typename TBase>
T* SKNCastTo(TBase* Object) {
    if (Object != nullptr && typeid(*Object) == typeid(T)) return static_cast<T*>(Object);
    return dynamic_cast<T*>(Object);
}
