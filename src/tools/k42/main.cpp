// K42, the configurator.
#include "app/cr8_app.hpp"

int main(int argc, char** argv) {
    k42::app::CR8App app(argc, argv);
    return app.Run();
}
