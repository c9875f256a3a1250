// K42, the configurator.
#include "app/cr8_app.hpp"
#include "tools/last_resort.hpp"

int main(int argc, char** argv) {
    return k42::tools::RunWithLastResort("K42", [&] {
        // Constructed inside the lambda, so the constructor runs under RunWithLastResort too.
        k42::app::CR8App app(argc, argv);
        return app.Run();
    });
}
