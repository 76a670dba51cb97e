-- A shoot day deleted on a machine that was offline (or had not taken the
-- day's latest version) was deleted when the deletion reached the backend,
-- also when another member had filled the day in meanwhile: the call times,
-- the place, the crew and the scenes they had put on it went with it, and
-- nobody was told.
--
-- delete_shoot_day now takes the day as the deleting client last knew the
-- backend to hold it (p_base, optional, in the form of upsert_shoot_day's
-- p_base). When the stored day differs from it in any value but its place
-- among the project's days (which other days' deletions and moves change),
-- someone changed the day after the client last took it: the day stays,
-- and the call is refused with "shoot day changed" so that the client
-- brings it back and says so. Without p_base (older clients) the day is
-- deleted as before; a day already deleted, or unknown, is gone: success.

-- The stored day differs from the base in a value the deleting client has
-- not seen: times compared to the millisecond (as clients keep them), the
-- scene list in its order, the call list as a set of people (a merge may
-- have put the same people in another order).
create function app_private.shoot_day_changed_since(p_stored public.shoot_days, p_base public.shoot_days)
returns boolean
language sql stable set search_path = '' as $$
  select date_trunc('milliseconds', p_stored.the_date) is distinct from date_trunc('milliseconds', p_base.the_date)
      or date_trunc('milliseconds', p_stored.call_time) is distinct from date_trunc('milliseconds', p_base.call_time)
      or date_trunc('milliseconds', p_stored.on_set_time) is distinct from date_trunc('milliseconds', p_base.on_set_time)
      or p_stored.location_name is distinct from p_base.location_name
      or p_stored.location_address is distinct from p_base.location_address
      or p_stored.latitude is distinct from p_base.latitude
      or p_stored.longitude is distinct from p_base.longitude
      or p_stored.weather_note is distinct from p_base.weather_note
      or p_stored.note is distinct from p_base.note
      or coalesce(p_stored.scene_names, '{}') is distinct from coalesce(p_base.scene_names, '{}')
      or (select coalesce(jsonb_agg(e order by e::text), '[]'::jsonb)
            from jsonb_array_elements(coalesce(p_stored.members, '[]'::jsonb)) e)
         is distinct from
         (select coalesce(jsonb_agg(e order by e::text), '[]'::jsonb)
            from jsonb_array_elements(coalesce(p_base.members, '[]'::jsonb)) e)
$$;
revoke all on function app_private.shoot_day_changed_since(public.shoot_days, public.shoot_days) from public;
grant execute on function app_private.shoot_day_changed_since(public.shoot_days, public.shoot_days)
  to authenticated, service_role;

drop function public.delete_shoot_day(uuid);

-- Marks one day deleted; editors and above.
create function public.delete_shoot_day(p_id uuid, p_base jsonb default null)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_old public.shoot_days;
  v_base public.shoot_days;
begin
  perform app_private.require_uid();
  if p_id is null then
    raise exception 'invalid shoot day' using errcode = '22023', detail = '"p_id" is required.';
  end if;
  select * into v_old from public.shoot_days d where d.id = p_id for update;
  if not found then
    return;
  end if;
  perform app_private.require_shoot_day_editor(v_old.project_id);
  if v_old.deleted then
    return;
  end if;
  if p_base is not null and jsonb_typeof(p_base) <> 'null' then
    v_base := app_private.checked_shoot_day_base(p_base);
    if app_private.shoot_day_changed_since(v_old, v_base) then
      raise exception 'shoot day changed' using errcode = 'P0001',
        detail = 'The day was changed after the deleting client last took it; it is kept.';
    end if;
  end if;
  update public.shoot_days d set deleted = true
   where d.id = p_id and not d.deleted;
end;
$$;
select app_private.signed_in_only('public.delete_shoot_day(uuid, jsonb)');
