-- A shot brought back from the activity feed came back with the order and
-- the number it had when it was deleted. The deletion had numbered the
-- shots behind it again (one place up each), so the restored shot shared
-- its place and its number with the shot that had moved into it: two "06"
-- on every member's list, call sheet and export, until someone's next
-- insert numbered the list again.
--
-- restore_shot now puts the shot back at its old place (the place it had
-- when it was deleted, or the end of the list when the list is shorter now)
-- and numbers the project's shots 1..n in their order, in the same
-- transaction: the shots from that place on move one place down. The others
-- keep their order among themselves, read as a settlement reads it (order,
-- updated_at, id), so that shots two crossing reorders left on one place
-- are placed too. A number made of digits alone is the automatic one and
-- follows its shot's place ("01", "02", ..., "100", as clients number
-- shots); a number written with more than digits ("1A") stays.
--
-- As a settlement of the order (0761), the places written around the
-- restored shot are no member's edit: the moved shots keep their updated_at
-- and their field change times, so that an order change a device made
-- before the restore and sends afterwards is written over them (that
-- device settles after its last piece, and the shot restored earlier keeps
-- its place before the one moved later). The restore takes the project's
-- settlement lock and locks the project's shots in the order of their ids,
-- as a settlement and a shot batch do (0778). Otherwise as in 0840.

create function app_private.place_restored_shot(p_project_id uuid, p_shot_id uuid, p_place integer)
returns void
language plpgsql volatile security definer set search_path = '' as $$
begin
  perform 1 from public.shots s where s.project_id = p_project_id order by s.id for update;
  perform set_config('korvana.settling_shot_order', 'on', true);
  with others as (
    select s.id, (row_number() over (order by s."order", s.updated_at, s.id))::integer as rank
      from public.shots s
     where s.project_id = p_project_id and s.id <> p_shot_id),
  placed as (
    select o.id, case when o.rank < p_place then o.rank else o.rank + 1 end as place from others o
    union all
    select p_shot_id, p_place)
  update public.shots s
     set "order" = p.place,
         shot_number = case when s.shot_number ~ '^[0-9]+$' then app_private.auto_shot_number(p.place)
                            else s.shot_number end
    from placed p
   where s.id = p.id
     and (s."order" <> p.place
          or (s.shot_number ~ '^[0-9]+$' and s.shot_number <> app_private.auto_shot_number(p.place)));
  perform set_config('korvana.settling_shot_order', '', true);
end;
$$;

create or replace function public.restore_shot(p_event_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_event public.activity_events;
  v_row jsonb;
  v_latest jsonb;
  v_id uuid;
  v_project uuid;
  v_place integer;
  v_count integer;
begin
  perform app_private.require_signed_in();
  select * into v_event from public.activity_events e where e.id = p_event_id;
  if not found or app_private.project_level(v_event.project_id) < 0 then
    raise exception 'activity event not found' using errcode = 'P0001';
  end if;
  if v_event.kind <> 'shot.deleted' or jsonb_typeof(v_event.metadata -> 'shot') is distinct from 'object' then
    raise exception 'not a deleted shot' using errcode = '22023';
  end if;
  if app_private.project_level(v_event.project_id) < 2 then
    raise exception 'permission denied: insufficient permission to restore shots (editor or above)'
      using errcode = '42501';
  end if;
  -- One placing of the project's shots at a time (restores, settlements).
  perform pg_advisory_xact_lock(hashtextextended('settle-shot-order:' || v_event.project_id::text, 0));

  v_row := v_event.metadata -> 'shot';
  v_id := (v_row ->> 'id')::uuid;
  -- The shot as its latest deletion left it: a later deletion of the same
  -- shot (it was back and deleted again) holds the later edits.
  select e.metadata -> 'shot' into v_latest
    from public.activity_events e
   where e.project_id = v_event.project_id and e.kind = 'shot.deleted' and e.entity_id = v_id
     and jsonb_typeof(e.metadata -> 'shot') = 'object' and (e.metadata -> 'shot' ->> 'id') = (v_row ->> 'id')
     and e.created_at > v_event.created_at
   order by e.created_at desc, e.id desc
   limit 1;
  if found then
    v_row := v_latest;
  end if;
  select s.project_id into v_project from public.shots s where s.id = v_id;
  if not found then
    -- Its old place, within the list as it is now (the end when shorter).
    select count(*) + 1 into v_count from public.shots s where s.project_id = v_event.project_id;
    v_place := case when jsonb_typeof(v_row -> 'order') = 'number' then (v_row ->> 'order')::numeric::integer
                    else v_count end;
    v_place := least(greatest(v_place, 1), v_count);
    v_row := v_row || jsonb_build_object('project_id', v_event.project_id, 'updated_at', now(), 'order', v_place);
    if coalesce(v_row ->> 'shot_number', '') ~ '^[0-9]+$' then
      v_row := v_row || jsonb_build_object('shot_number', app_private.auto_shot_number(v_place));
    end if;
    if not exists (select 1 from auth.users u where u.id::text = v_row ->> 'status_updated_by') then
      v_row := v_row || jsonb_build_object('status_updated_by', null);
    end if;
    perform set_config('korvana.restored_from_event', p_event_id::text, true);
    insert into public.shots select * from jsonb_populate_record(null::public.shots, v_row)
      on conflict (id) do nothing;
    perform set_config('korvana.restored_from_event', '', true);
    if found then
      perform app_private.place_restored_shot(v_event.project_id, v_id, v_place);
      return;
    end if;
    select s.project_id into v_project from public.shots s where s.id = v_id;
  end if;
  -- (a shot gone again meanwhile was back too)
  if v_project is null or v_project = v_event.project_id then
    return;
  end if;
  raise exception 'permission denied: the shot id is in use in another project' using errcode = '42501';
end;
$$;

revoke execute on function app_private.place_restored_shot(uuid, uuid, integer) from public;
revoke execute on function public.restore_shot(uuid) from public, anon;
grant execute on function public.restore_shot(uuid) to authenticated, service_role;
