-- A deleted shoot day is not written again. upsert_shoot_day refuses a day
-- that is marked deleted ("shoot day deleted"), and the check of direct
-- writes (0320) refused bringing it back, but a direct update could still
-- change the other values of a deleted day (its date, its note, its call
-- list, whose change even notified the people on it). The check now
-- refuses any change of a deleted day from a signed-in request; a write of
-- the values it already has passes, as elsewhere.
--
-- Procedures and the service key write the row as they decide.

create or replace function app_private.shoot_days_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'UPDATE' and old.deleted and not new.deleted then
    raise exception 'shoot day deleted' using errcode = 'P0001',
      detail = 'A deleted shoot day is not brought back.';
  end if;
  if tg_op = 'UPDATE' and old.deleted and app_private.is_api_caller()
     and (to_jsonb(new) - 'updated_at') is distinct from (to_jsonb(old) - 'updated_at') then
    raise exception 'shoot day deleted' using errcode = 'P0001',
      detail = 'A deleted shoot day is not written again.';
  end if;
  if new.scene_names is not null and array_position(new.scene_names, null) is not null then
    raise exception 'invalid scene names' using errcode = '22023', detail = 'A scene name cannot be null.';
  end if;
  if (new.latitude is not null and (new.latitude = 'NaN'::float8 or abs(new.latitude) = 'Infinity'::float8))
     or (new.longitude is not null and (new.longitude = 'NaN'::float8 or abs(new.longitude) = 'Infinity'::float8)) then
    raise exception 'invalid shoot day' using errcode = '22023', detail = 'Coordinates must be finite numbers.';
  end if;
  if tg_op = 'INSERT' or new.members is distinct from old.members then
    new.members := app_private.checked_call_list(new.members);
  end if;
  return new;
end;
$$;
