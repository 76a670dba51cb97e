-- A shoot day's times are the server's. upsert_shoot_day writes them and an
-- update stamps updated_at, but a day inserted directly through the REST
-- interface kept the updated_at (and created_at) its request carried. Every
-- device takes a pulled day only when its row is newer than the one it
-- holds, so a day inserted with a time in the future (a device whose clock
-- runs ahead) stopped taking anybody's later changes of it on the devices
-- that had pulled it. A direct insert now gets the time of its
-- transaction, and an update keeps the day's created_at.
--
-- The checks of 0464 are unchanged.

create or replace function app_private.shoot_days_check_values() returns trigger
language plpgsql as $$
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if tg_op = 'INSERT' then
    new.created_at := now();
    new.updated_at := now();
  else
    new.created_at := old.created_at;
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
revoke execute on function app_private.shoot_days_check_values() from public;
