#pragma once

#include "app/SceneSettings.h"
#include "field/FlakeField.h"

// Sets the population for one scope; the setting is a global.
class PopulationOf {
public:
    explicit PopulationOf(int count) : saved(fieldSettings.flakeCount) {
        fieldSettings.flakeCount = count;
    }
    ~PopulationOf() { fieldSettings.flakeCount = saved; }
    PopulationOf(const PopulationOf&) = delete;
    PopulationOf& operator=(const PopulationOf&) = delete;

private:
    int saved;
};

// A flake is retired at the latest flakeCount steps after it was made, so
// after that many steps none of the first step's flakes is left and the mix of
// ages and heights is the one the animation runs with.
// Takes a FlakeField or the floor kernel.
template <class Field> void warmUp(Field& field, int count) {
    PopulationOf population(count);
    for (int i = 0; i < count; ++i) field.advance();
}
