-- The public read-only link's refusal names the refusal twice: the share
-- sheet looks for "permission", the invite and member screens match
-- "insufficient permission", and the client's common error mapping matches
-- "permission denied". Same rule as before: the project's owner and project
-- admins (team owners and admins count as project admins) manage the link;
-- a caller who cannot see the project gets "project not found".
--
-- The link is read live from public.project_shares: switching it off takes
-- effect for every reader at once (nothing caches the enabled flag).

create or replace function app_private.require_share_manager(p_project_id uuid) returns integer
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer;
begin
  perform app_private.require_uid();
  v_level := app_private.project_level(p_project_id);
  if v_level < 0 then
    raise exception 'project not found' using errcode = 'P0001';
  end if;
  if v_level < 3 then
    raise exception 'insufficient permission: permission denied' using errcode = '42501',
      detail = 'Only the project owner and project admins manage the public link.';
  end if;
  return v_level;
end;
$$;
revoke all on function app_private.require_share_manager(uuid) from public;
grant execute on function app_private.require_share_manager(uuid) to authenticated, service_role;

create or replace function public.get_project_share(p_project_id uuid)
returns table (token text, enabled boolean)
language plpgsql stable security definer set search_path = '' as $$
begin
  perform app_private.require_share_manager(p_project_id);
  return query select s.token, s.enabled from public.project_shares s where s.project_id = p_project_id;
end;
$$;
select app_private.signed_in_only('public.get_project_share(uuid)');

create or replace function public.set_project_share(p_project_id uuid, p_enabled boolean)
returns table (token text, enabled boolean)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
begin
  perform app_private.require_share_manager(p_project_id);
  if p_enabled is null then
    raise exception 'p_enabled is required' using errcode = '22023';
  end if;
  insert into public.project_shares as s (project_id, token, enabled, created_by)
  values (p_project_id, app_private.new_link_token(), p_enabled, auth.uid())
  on conflict (project_id) do update set enabled = excluded.enabled;
  return query select s.token, s.enabled from public.project_shares s where s.project_id = p_project_id;
end;
$$;
select app_private.signed_in_only('public.set_project_share(uuid, boolean)');
