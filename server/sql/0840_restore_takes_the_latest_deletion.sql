-- A shot deleted, brought back and deleted again has two deletions in the
-- activity feed, each offering "restore". Restoring from the older one
-- brought the shot back as it was at its first deletion: what members had
-- changed in it between the two deletions was gone, and the newer entry
-- could no longer bring it back (it found the shot there and did nothing).
--
-- restore_shot now brings a shot back as its latest deletion left it,
-- whichever of its deletions was chosen. Otherwise as in 0777.

create or replace function public.restore_shot(p_event_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_event public.activity_events;
  v_row jsonb;
  v_latest jsonb;
  v_id uuid;
  v_project uuid;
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
    v_row := v_row || jsonb_build_object('project_id', v_event.project_id, 'updated_at', now());
    if not exists (select 1 from auth.users u where u.id::text = v_row ->> 'status_updated_by') then
      v_row := v_row || jsonb_build_object('status_updated_by', null);
    end if;
    perform set_config('korvana.restored_from_event', p_event_id::text, true);
    insert into public.shots select * from jsonb_populate_record(null::public.shots, v_row)
      on conflict (id) do nothing;
    perform set_config('korvana.restored_from_event', '', true);
    if found then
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
