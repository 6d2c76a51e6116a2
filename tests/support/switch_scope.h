#pragma once

// Sets a switch of the engine that is set through its function (every such switch is on by
// default) for a scope, and turns it back on at its end.
template <void (*Set)(bool)>
class TSwitchScope {
public:
    explicit TSwitchScope(bool Value) { Set(Value); }
    ~TSwitchScope() { Set(true); }
    TSwitchScope(const TSwitchScope&) = delete;
    TSwitchScope& operator=(const TSwitchScope&) = delete;
};

// Turns such a switch off for a scope.
template <void (*Set)(bool)>
class TSetOff : public TSwitchScope<Set> {
public:
    TSetOff() : TSwitchScope<Set>(false) {}
};

// Sets a setting of the engine that is read and set through its functions for a scope, and
// puts back at its end what it was before.
template <typename T, T (*Get)(), void (*Set)(T)>
class TSettingScope {
public:
    explicit TSettingScope(T Value) : FBefore(Get()) { Set(Value); }
    ~TSettingScope() { Set(FBefore); }
    TSettingScope(const TSettingScope&) = delete;
    TSettingScope& operator=(const TSettingScope&) = delete;

private:
    T FBefore;
};
