#include "flow/app.h"

#include "common/fatal.h"
#include "flow/app_state.h"
#include "store/store.h"

namespace tilora {

AppState& App::state() const {
  // Setup registers the state before any event can reach the flow, and it lives until exit;
  // the raw reference stays valid after the shared pointer goes out of scope.
  auto state = platform_->state().try_get<AppState>();
  if (!state) fatal("état de l'application non enregistré");
  return *state;
}

Store& App::store() const {
  auto store = platform_->state().try_get<Store>();
  if (!store) fatal("bibliothèque non enregistrée");
  return *store;
}

}  // namespace tilora
